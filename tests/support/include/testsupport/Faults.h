// Faults the tests make on purpose: a full disk (a small tmpfs mounted over a
// folder), a server that takes connections and never answers, and a
// database grown large enough to take a while.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace slvtest {

// A small tmpfs mounted over a folder, for a full disk. It is unmounted
// however the test ends: by the destructor, or, should the test program
// die first, by a watchdog process that waits for the program's end.
class TScopedTmpfs {
public:
    TScopedTmpfs(const std::string& folder, uint64_t bytes) : FFolder(folder) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            FError = std::strerror(errno);
            return;
        }
        FMounted = true;
        int fds[2];
        // Close-on-exec: a program started meanwhile must not hold the
        // watchdog's pipe open past the end of this object.
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        FWatchdog = ::fork();
        if (FWatchdog == 0) {
            ::close(fds[1]);
            char byte = 0;
            while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::umount2(FFolder.c_str(), MNT_DETACH);
            ::_exit(0);
        }
        ::close(fds[0]);
        FPipe = fds[1];
    }
    ~TScopedTmpfs() {
        if (FMounted) {
            ::umount2(FFolder.c_str(), MNT_DETACH);
        }
        if (FPipe >= 0) {
            ::close(FPipe);
        }
        if (FWatchdog > 0) {
            int status = 0;
            ::waitpid(FWatchdog, &status, 0);
        }
    }
    TScopedTmpfs(const TScopedTmpfs&) = delete;
    TScopedTmpfs& operator=(const TScopedTmpfs&) = delete;

    bool Mounted() const { return FMounted; }
    const std::string& Error() const { return FError; }

private:
    std::string FFolder;
    bool FMounted = false;
    std::string FError;
    int FPipe = -1;
    pid_t FWatchdog = -1;
};

// A stand-in of a server that takes connections and never answers.
class TSilentListener {
public:
    // On `port` (0: one the system chooses).
    explicit TSilentListener(int port = 0) {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof address;
        if (FSocket < 0 ||
            ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket, 16) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        FPort = ntohs(address.sin_port);
    }
    ~TSilentListener() {
        if (FSocket >= 0) {
            ::close(FSocket);
        }
    }
    TSilentListener(const TSilentListener&) = delete;
    TSilentListener& operator=(const TSilentListener&) = delete;
    // The kernel completes the connections itself (backlog); nothing is
    // ever read or written.
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

// An isql script that adds a table GROWTH of `rows` rows of random text,
// to make a database's backup larger.
inline std::string GrowthScript(int rows) {
    return "CREATE TABLE GROWTH (A VARCHAR(40), B VARCHAR(40));\nCOMMIT;\n"
           "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " +
           std::to_string(rows) +
           ") DO BEGIN INSERT INTO GROWTH VALUES (UUID_TO_CHAR(GEN_UUID()), "
           "UUID_TO_CHAR(GEN_UUID())); I = I + 1; END END^\nSET TERM ;^\nCOMMIT;\n";
}

} // namespace slvtest
