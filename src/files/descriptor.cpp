#include "files/descriptor.h"

#include <cerrno>
#include <unistd.h>

namespace files {

bool Descriptor::close()
{
    const int fd = std::exchange(m_fd, -1);
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    // Never retried on EINTR: Linux has let go of the descriptor already, and
    // another thread may have been given its number since.
    return ::close(fd) == 0;
}

void Descriptor::reset(int fd)
{
    const int old = std::exchange(m_fd, fd);
    if (old >= 0) {
        const int error = errno;
        ::close(old);
        errno = error; // a close on the way out does not hide the failure that led here
    }
}

} // namespace files
