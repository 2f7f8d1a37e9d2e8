#include "links/linkfile.h"

namespace links {
namespace {

constexpr qsizetype kReadSize = 256 * 1024;

} // namespace

LinkFileReader::LinkFileReader(const QString &path)
    : m_path(path)
{
}

bool LinkFileReader::open()
{
    files::ReadResult<files::FileReader> file = files::FileReader::open(m_path);
    if (!file) {
        m_error = file.error().reason;
        return false;
    }
    m_lines.emplace(std::move(*file), files::LineReader::LineEnd::CrLf,
                    files::LineReader::kAnyLength, kReadSize);
    return true;
}

std::optional<QByteArray> LinkFileReader::next()
{
    const std::optional<QByteArrayView> hyperlink = nextView();
    if (!hyperlink)
        return std::nullopt;
    return hyperlink->toByteArray();
}

std::optional<QByteArrayView> LinkFileReader::nextView()
{
    using Line = files::LineReader::Line;
    if (!m_lines || !m_error.isEmpty())
        return std::nullopt;
    // Read as lines, a record is an empty line (its opening CR LF) and the
    // hyperlink; a file cut short ends in what it holds of its last one. A
    // byte alone where a record would begin is no record.
    files::ReadResult<Line> line = m_lines->next();
    if (line && line->kind == Line::Whole && line->text.isEmpty())
        line = m_lines->next();
    else if (line && line->kind == Line::Unended && line->text.size() < 2)
        return std::nullopt;
    if (!line) {
        m_error = line.error().reason;
        return std::nullopt;
    }
    if (line->kind == Line::End)
        return std::nullopt;
    return line->text;
}

} // namespace links
