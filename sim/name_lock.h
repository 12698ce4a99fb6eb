// An exclusive advisory lock on a name: the lock file at a path (made 0600),
// locked with flock. Once locked it is checked to be still the file at that
// path, so the holder may remove it when it lets go: a second taker that had
// opened the removed file sees that and takes the new one instead, so two
// never hold the name at once. POSIX only.
#pragma once

#include <string>

namespace kivo::sim {

class NameLock {
public:
    enum class Result { Taken, Held, Failed };

    NameLock() = default;
    ~NameLock() { release(); }
    NameLock(NameLock &&other) noexcept;
    NameLock &operator=(NameLock &&other) noexcept;
    NameLock(const NameLock &) = delete;
    NameLock &operator=(const NameLock &) = delete;

    // Taken; Held by another (fd() then names the file, open but not locked,
    // for finding the holder); Failed when the lock file cannot be opened or
    // locked (errno says why).
    Result take(const std::string &path);
    // Removes the lock file when this holds it, and lets it go.
    void release();

    bool held() const { return held_; }
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace kivo::sim
