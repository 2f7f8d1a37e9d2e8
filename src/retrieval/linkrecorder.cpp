/*
 * Creates the draft and closes the last record, which no further linkBegun() will do.
 */
#include "retrieval/linkrecorder.h"

LinkRecorder::LinkRecorder(const QString &programFolder, qsizetype reportKept)
    : m_draft(std::make_unique<DraftFile>(programFolder))
    , m_reportKept(reportKept)
{
}

LinkRecorder::~LinkRecorder() = default;

void LinkRecorder::finishRecords()
{
    if (m_linkOpen)
        closeRecord();
    // A repeated call then closes no record twice.
    m_linkOpen = false;
    flush();
}

DraftFile &LinkRecorder::draft()
{
    return *m_draft;
}
