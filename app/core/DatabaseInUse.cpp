// Finding out whether a database file is held open: by a process this one can
// look into, or by the local database server.
#include "app/DatabaseInUse.h"

#include <exception>

#include "app/Commands.h"
#include "platform/Files.h"
#include "platform/Processes.h"

namespace app {

// Connects over TCP with the service account and no login prompt. An Attach failure gives nullopt
// plus its text; an exception from Fetch or Detach passes to the caller.
std::optional<fib::TServerDatabases> QueryServerDatabases(const std::string& serverName,
                                                          std::string* error) {
    fib::TpFIBServerDatabasesService query;
    query.SetLoginPrompt(false);
    query.SetProtocol(fib::TProtocol::TCP);
    query.SetServerName(serverName);
    AddServiceAccount(query.Params());
    try {
        query.Attach();
    } catch (const std::exception& failure) {
        if (error != nullptr) {
            *error = failure.what();
        }
        return std::nullopt;
    }
    fib::TServerDatabases answer = query.Fetch();
    query.Detach();
    return answer;
}

TServerAnswer AskServerDatabaseInUse(const std::string& serverName, const std::string& path,
                                     const std::string& formerName, std::string* error) {
    std::optional<fib::TServerDatabases> answer;
    try {
        answer = QueryServerDatabases(serverName, error);
    } catch (const std::exception& failure) {
        if (error != nullptr) {
            *error = failure.what();
        }
        return TServerAnswer::Unreadable;
    }
    if (!answer) {
        return TServerAnswer::NoAnswer;
    }
    // A match is the exact path, the former name when one is given, or a name platform::SameFile
    // says is the same file.
    for (const std::string& name : answer->Names) {
        if (name == path || (!formerName.empty() && name == formerName) ||
            platform::SameFile(name, path)) {
            return TServerAnswer::InUse;
        }
    }
    return TServerAnswer::NotInUse;
}

// Processes are asked first; the local server is asked only when no process holds the file. When
// the server gives no error text, `why` says "no answer".
TFileUse DatabaseFileUse(const std::string& path, const std::string& formerName, std::string* why) {
    if (!platform::ProcessesHoldingFile(path).empty()) {
        return TFileUse::HeldByProcess;
    }
    std::string error;
    switch (AskServerDatabaseInUse(LocalServer, path, formerName, &error)) {
    case TServerAnswer::NotInUse:
        return TFileUse::Free;
    case TServerAnswer::InUse:
        return TFileUse::HeldByServer;
    case TServerAnswer::NoAnswer:
    case TServerAnswer::Unreadable:
        break;
    }
    if (why != nullptr) {
        *why = error.empty() ? std::string("no answer") : error;
    }
    return TFileUse::CannotTell;
}

// CannotTell counts as in use, as does a file held by either a process or the server.
bool DatabaseFileInUse(const std::string& path, const std::string& formerName) {
    return DatabaseFileUse(path, formerName) != TFileUse::Free;
}

} // namespace app
