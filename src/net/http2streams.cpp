#include "net/http2streams.h"

#include <QHash>
#include <QMutex>

#include <atomic>

#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

namespace net::http2 {

namespace {

struct Watched
{
    Stream stream;
    qint64 mostHeaderBytes = 0;
    qint64 headerBytes = 0;
    int blockStatus = 0; // the ":status" of the header block being read
    HeaderFields blockFields;
};

// Handles are watched from the thread that drives their transfers; the
// lock keeps engines on other threads apart.
struct Registry
{
    QMutex mutex;
    QHash<const void *, Watched> handles;
};

Registry &registry()
{
    // Never destroyed: a transfer may outlive the statics at exit.
    static Registry *instance = new Registry;
    return *instance;
}

// Runs note on the record of the stream's easy handle, if it is watched.
template<typename Note>
void noteStream(nghttp2_session *session, int32_t streamId, Note &&note)
{
    if (streamId <= 0)
        return;
    const void *easy = nghttp2_session_get_stream_user_data(session, streamId);
    if (!easy)
        return;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.handles.find(easy);
    if (it == r.handles.end())
        return;
    it->stream.seen = true;
    note(*it);
}

// A header block has ended: the first final one is the answer's head;
// interim answers and trailers leave it as it is.
void endBlock(Watched &w)
{
    if (w.blockStatus >= 200 && w.stream.status == 0) {
        w.stream.status = w.blockStatus;
        w.stream.fields = std::move(w.blockFields);
    }
    w.blockStatus = 0;
    w.blockFields.clear();
}

// libcurl's own callbacks, as it set them; the wrappers below call them.
// libcurl is the one user of nghttp2 here and sets the same ones for every
// session.
std::atomic<nghttp2_on_frame_recv_callback> curlFrameRecv{nullptr};
std::atomic<nghttp2_on_header_callback> curlHeader{nullptr};
std::atomic<nghttp2_on_invalid_frame_recv_callback> curlInvalidFrame{nullptr};

int onFrameRecv(nghttp2_session *session, const nghttp2_frame *frame, void *user)
{
    const quint8 type = frame->hd.type;
    noteStream(session, frame->hd.stream_id, [&](Watched &w) {
        if (type == NGHTTP2_HEADERS)
            endBlock(w);
        if ((type == NGHTTP2_HEADERS || type == NGHTTP2_DATA)
            && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            w.stream.ended = true;
    });
    const nghttp2_on_frame_recv_callback curl = curlFrameRecv.load();
    return curl ? curl(session, frame, user) : 0;
}

int onHeader(nghttp2_session *session, const nghttp2_frame *frame, const uint8_t *name,
             size_t nameLength, const uint8_t *value, size_t valueLength, uint8_t flags, void *user)
{
    const bool headers = frame->hd.type == NGHTTP2_HEADERS;
    bool overLimit = false;
    if (headers) {
        noteStream(session, frame->hd.stream_id, [&](Watched &w) {
            // Counted as the line "name: value" CR LF would be over HTTP/1.1.
            w.headerBytes += qint64(nameLength) + qint64(valueLength) + 4;
            if (w.headerBytes > w.mostHeaderBytes) {
                w.stream.refused = overLimit = true;
                return;
            }
            const QByteArrayView fieldName(reinterpret_cast<const char *>(name),
                                           qsizetype(nameLength));
            const QByteArrayView fieldValue(reinterpret_cast<const char *>(value),
                                            qsizetype(valueLength));
            if (fieldName == ":status")
                w.blockStatus = fieldValue.toInt();
            else if (w.stream.status == 0 && !fieldName.startsWith(':'))
                w.blockFields.append({fieldName.toByteArray(), fieldValue.toByteArray()});
        });
    }
    // Resets this stream alone; the connection's other streams go on.
    if (overLimit)
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const nghttp2_on_header_callback curl = curlHeader.load();
    const int result =
        curl ? curl(session, frame, name, nameLength, value, valueLength, flags, user) : 0;
    // libcurl refuses a header block past its own limit.
    if (headers && result != 0 && result != NGHTTP2_ERR_PAUSE)
        noteStream(session, frame->hd.stream_id, [](Watched &w) { w.stream.refused = true; });
    return result;
}

// nghttp2 calls this for a header block that breaks HTTP/2's rules for a
// message (a ":status" that is not three digits, a length that is no number,
// two lengths) and resets the stream.
int onInvalidFrame(nghttp2_session *session, const nghttp2_frame *frame, int error, void *user)
{
    if (frame->hd.type == NGHTTP2_HEADERS)
        noteStream(session, frame->hd.stream_id, [](Watched &w) { w.stream.refused = true; });
    const nghttp2_on_invalid_frame_recv_callback curl = curlInvalidFrame.load();
    return curl ? curl(session, frame, error, user) : 0;
}

template<typename Setter>
Setter realSetter(const char *name)
{
    return reinterpret_cast<Setter>(dlsym(RTLD_NEXT, name));
}

using FrameRecvSetter = void (*)(nghttp2_session_callbacks *, nghttp2_on_frame_recv_callback);
using HeaderSetter = void (*)(nghttp2_session_callbacks *, nghttp2_on_header_callback);
using InvalidFrameSetter = void (*)(nghttp2_session_callbacks *,
                                    nghttp2_on_invalid_frame_recv_callback);

FrameRecvSetter realFrameRecvSetter()
{
    static const FrameRecvSetter setter =
        realSetter<FrameRecvSetter>("nghttp2_session_callbacks_set_on_frame_recv_callback");
    return setter;
}

HeaderSetter realHeaderSetter()
{
    static const HeaderSetter setter =
        realSetter<HeaderSetter>("nghttp2_session_callbacks_set_on_header_callback");
    return setter;
}

InvalidFrameSetter realInvalidFrameSetter()
{
    static const InvalidFrameSetter setter = realSetter<InvalidFrameSetter>(
        "nghttp2_session_callbacks_set_on_invalid_frame_recv_callback");
    return setter;
}

} // namespace

namespace {

bool watchingHere()
{
    // libcurl reaches nghttp2 through the dynamic linker, which finds this
    // program's setters first when they are the ones the process exports.
    static const bool watching =
        dlsym(RTLD_DEFAULT, "nghttp2_session_callbacks_set_on_frame_recv_callback")
            == reinterpret_cast<void *>(&nghttp2_session_callbacks_set_on_frame_recv_callback)
        && dlsym(RTLD_DEFAULT, "nghttp2_session_callbacks_set_on_header_callback")
               == reinterpret_cast<void *>(&nghttp2_session_callbacks_set_on_header_callback)
        && realFrameRecvSetter() && realHeaderSetter() && realInvalidFrameSetter();
    return watching;
}

void watchHere(CURL *easy, qint64 mostHeaderBytes)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    Watched &w = r.handles[easy];
    w = Watched();
    w.mostHeaderBytes = mostHeaderBytes;
}

void restartHere(CURL *easy)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.handles.find(easy);
    if (it == r.handles.end())
        return;
    const qint64 most = it->mostHeaderBytes;
    *it = Watched();
    it->mostHeaderBytes = most;
}

void unwatchHere(CURL *easy)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.handles.remove(easy);
}

Stream streamHere(CURL *easy)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.handles.value(easy).stream;
}

} // namespace

// The functions of the interface as one copy of the program's code keeps them.
struct Watcher
{
    bool (*watching)();
    void (*watch)(CURL *easy, qint64 mostHeaderBytes);
    void (*restart)(CURL *easy);
    void (*unwatch)(CURL *easy);
    Stream (*streamOf)(CURL *easy);
};

extern const Watcher kWatcherHere;
const Watcher kWatcherHere = {&watchingHere, &watchHere, &restartHere, &unwatchHere, &streamHere};

namespace {

// The program and its window module each hold a copy of this code, but the
// process has one set of nghttp2 setters, those of the program; every copy
// keeps its record of streams there, where the frames are seen.
const Watcher &watcher()
{
    static const Watcher *const found = [] {
        using Lookup = const Watcher *(*)();
        const auto lookup = reinterpret_cast<Lookup>(dlsym(RTLD_DEFAULT, "quorvane_http2_watcher"));
        return lookup ? lookup() : &kWatcherHere;
    }();
    return *found;
}

} // namespace

bool isWatching()
{
    return watcher().watching();
}

void watch(CURL *easy, qint64 mostHeaderBytes)
{
    watcher().watch(easy, mostHeaderBytes);
}

void restart(CURL *easy)
{
    watcher().restart(easy);
}

void unwatch(CURL *easy)
{
    watcher().unwatch(easy);
}

Stream streamOf(CURL *easy)
{
    return watcher().streamOf(easy);
}

} // namespace net::http2

// The record of streams for a copy of this code that is not the program's
// own (the window module's); the program exports it (src/CMakeLists.txt).
extern "C" Q_DECL_EXPORT const net::http2::Watcher *quorvane_http2_watcher()
{
    return &net::http2::kWatcherHere;
}

// The setters libcurl calls as it makes each HTTP/2 session. They install
// the wrappers above in place of libcurl's callbacks, which the wrappers
// call in turn.
extern "C" {

void nghttp2_session_callbacks_set_on_frame_recv_callback(nghttp2_session_callbacks *callbacks,
                                                          nghttp2_on_frame_recv_callback callback)
{
    using namespace net::http2;
    const FrameRecvSetter real = realFrameRecvSetter();
    if (!real)
        return;
    curlFrameRecv = callback;
    real(callbacks, &onFrameRecv);
    if (const InvalidFrameSetter invalid = realInvalidFrameSetter())
        invalid(callbacks, &onInvalidFrame);
}

void nghttp2_session_callbacks_set_on_header_callback(nghttp2_session_callbacks *callbacks,
                                                      nghttp2_on_header_callback callback)
{
    using namespace net::http2;
    const HeaderSetter real = realHeaderSetter();
    if (!real)
        return;
    curlHeader = callback;
    real(callbacks, callback ? &onHeader : nullptr);
}

void nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(
    nghttp2_session_callbacks *callbacks, nghttp2_on_invalid_frame_recv_callback callback)
{
    using namespace net::http2;
    const InvalidFrameSetter real = realInvalidFrameSetter();
    if (!real)
        return;
    curlInvalidFrame = callback;
    real(callbacks, &onInvalidFrame);
}

} // extern "C"
