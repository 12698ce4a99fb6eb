#include "replay_check.h"

#include <dirent.h>
#include <sys/socket.h>

#include "protocol.h"
#include "replay_world.h"

namespace kivo::serve {
namespace {

// The recorded requests looked at beyond a departure for the call the program
// made: a thread may have run alone for a while in the recorded run.
constexpr int kLookAhead = 4096;

// The threads of the process at the other end of a socket; 0 when unknown.
int peerThreads(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) return 0;
    DIR *dir = ::opendir(("/proc/" + std::to_string(peer.pid) + "/task").c_str());
    if (dir == nullptr) return 0;
    int threads = 0;
    while (const dirent *entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++threads;
    ::closedir(dir);
    return threads;
}

}  // namespace

bool ReplayCheck::playToRequest(KivoSim *sim) {
    std::string error;
    while (reader_.next(next_, error)) {
        if (next_.kind == Record::Kind::Request) return true;
        playRecord(sim, next_, real_);
    }
    if (!error.empty()) outcome_.damage = error;
    return false;
}

void ReplayCheck::depart(KivoSim *sim, int fd, std::vector<uint8_t> made) {
    outcome_.departed = true;
    outcome_.request = outcome_.matched + 1;
    outcome_.made = std::move(made);
    outcome_.timeUs = kivosim_now_us(sim);
    outcome_.programThreads = peerThreads(fd);
    if (!outcome_.recordingEnded) {
        outcome_.recorded = next_.body;
        // Is the call made one the recording has a little later? Then the
        // order differs rather than the calls.
        Record ahead;
        std::string error;
        for (int seen = 0; seen < kLookAhead && !outcome_.made.empty() && reader_.next(ahead, error);) {
            if (ahead.kind != Record::Kind::Request) continue;
            ++seen;
            if (ahead.body == outcome_.made) {
                outcome_.laterInRecording = true;
                break;
            }
        }
    }
    finished_ = true;
}

CallTap::Verdict ReplayCheck::platformCall(uint64_t connection, int fd, const uint8_t *body, size_t size,
                                           KivoSim *sim, std::string &reason) {
    if (program_ == 0) program_ = connection;
    if (connection != program_) {
        reason = "refused: a replay serves the program alone";
        return Verdict::Refuse;
    }
    if (finished_) {
        if (outcome_.unchecked) return Verdict::Serve;
        reason = "dropped: the replay has ended";
        return Verdict::Refuse;
    }
    std::vector<uint8_t> made = comparableCall(body, size);
    if (!playToRequest(sim)) {
        if (!outcome_.damage.empty()) {
            finished_ = true;
            reason = "dropped: " + outcome_.damage;
            return Verdict::Refuse;
        }
        if (reader_.cutOff()) {  // the run was killed here: what follows was never recorded
            outcome_.unchecked = true;
            finished_ = true;
            return Verdict::Serve;
        }
        outcome_.recordingEnded = true;
        depart(sim, fd, std::move(made));
        reason = "dropped: the replay departs from the recording at request " + std::to_string(outcome_.request);
        return Verdict::Refuse;
    }
    if (made != next_.body) {
        depart(sim, fd, std::move(made));
        reason = "dropped: the replay departs from the recording at request " + std::to_string(outcome_.request);
        return Verdict::Refuse;
    }
    ++outcome_.matched;
    const bool sleep = !made.empty() && static_cast<Message>(made[0]) == Message::Sleep;
    return real_ && sleep ? Verdict::Skip : Verdict::Serve;
}

void ReplayCheck::connectionEnded(uint64_t connection, KivoSim *sim) {
    if (connection == program_) programEnded(sim);
}

void ReplayCheck::programEnded(KivoSim *sim) {
    if (finished_) return;
    if (playToRequest(sim)) {
        outcome_.programEnded = true;
        depart(sim, -1, {});
    } else {
        finished_ = true;
    }
}

}  // namespace kivo::serve
