#pragma once

#include <utility>

namespace files {

// A file descriptor with one owner, closed once: when the owner goes, or by
// close(), whichever comes first. It moves from owner to owner; a moved-from
// one holds none.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

    // Closes it now, for the close's own result (errno says why it failed).
    // Closed either way, as the system leaves it.
    bool close();
    // Closes the one held, if any, and holds fd.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

} // namespace files
