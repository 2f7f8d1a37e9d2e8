#pragma once

#include "net/transferresult.h"

#include <curl/curl.h>

// What the HTTP/2 layer under libcurl saw of each transfer's stream.
//
// libcurl 7.88 takes a stream reset with NO_ERROR for the stream's end, and
// drops an answer's head when its stream fails in the same read as the head
// arrived. So the frames themselves are watched here: the nghttp2 callback
// setters that libcurl calls are defined in this program, and wrap libcurl's
// own callbacks with ones that note, for each easy handle (nghttp2's stream
// user data), the final head and whether a frame ended the stream.
//
// Only handles given to watch() are noted; a handle whose frames were not
// seen has not ended, so a transfer is never called whole on a guess.
namespace net::http2 {

struct Stream
{
    bool seen = false;    // a frame of the stream came through here
    bool ended = false;   // a HEADERS or DATA frame with END_STREAM came
    bool refused = false; // a header block broke HTTP/2's rules or the limit
    int status = 0;       // the final answer's status, once its header block ended
    HeaderFields fields;  // and its fields
};

// Whether libcurl's HTTP/2 callbacks pass through here. When they do not
// (a libcurl that binds nghttp2 otherwise), HTTP/2 cannot be read safely.
bool isWatching();

// Starts noting the handle's streams; header blocks (interim answers and
// trailers included) past mostHeaderBytes reset the stream as refused.
void watch(CURL *easy, qint64 mostHeaderBytes);
// Forgets what was noted: the handle sends a new request.
void restart(CURL *easy);
void unwatch(CURL *easy);
Stream streamOf(CURL *easy);

} // namespace net::http2
