#include "name_lock.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kivo::sim {

NameLock::NameLock(NameLock &&other) noexcept : path_(std::move(other.path_)), fd_(other.fd_), held_(other.held_) {
    other.fd_ = -1;
    other.held_ = false;
}

NameLock &NameLock::operator=(NameLock &&other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        held_ = other.held_;
        other.fd_ = -1;
        other.held_ = false;
    }
    return *this;
}

#ifndef _WIN32

NameLock::Result NameLock::take(const std::string &path) {
    release();
    // A holder removes the file as it lets go: one removed between our open
    // and our lock is not the name's lock any more, so it is opened again.
    for (int tries = 0; tries < 100; ++tries) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return Result::Failed;
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return Result::Held;
            const int error = errno;
            release();
            errno = error;
            return Result::Failed;
        }
        struct stat locked {}, named {};
        if (::fstat(fd_, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino) {
            path_ = path;
            held_ = true;
            return Result::Taken;
        }
        release();
    }
    errno = EAGAIN;
    return Result::Failed;
}

void NameLock::release() {
    if (held_) ::unlink(path_.c_str());  // still locked: nobody takes this file meanwhile
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
    path_.clear();
}

#else

NameLock::Result NameLock::take(const std::string &) { return Result::Taken; }
void NameLock::release() {}

#endif

}  // namespace kivo::sim
