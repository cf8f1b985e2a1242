// The state of a database from its header page, through the service
// manager.
#include "services/DatabaseHeader.h"

#include <ibase.h>

#include "client/fib.h"

namespace fib {

namespace {

constexpr const char* AttributesLabel = "Attributes";

// The words of the header page's attribute list that name a shutdown mode.
struct TStateWords {
    const char* Words;
    TDatabaseState State;
};
// Tried in this order, and the first one found in the list wins. A list holding none of them means
// the database is online.
constexpr TStateWords ShutdownWords[] = {
    {"full shutdown", TDatabaseState::FullShutdown},
    {"single-user maintenance", TDatabaseState::SingleUserMaintenance},
    {"multi-user maintenance", TDatabaseState::MultiUserMaintenance},
};

} // namespace

// Only the first line whose trimmed text is the label followed by a blank, a tab or nothing
// counts, so "AttributesX" is skipped. For "Attributes  force write, full shutdown", attributes
// becomes "force write, full shutdown" and state becomes FullShutdown. With no such line the
// result is false and both outputs are left untouched.
bool ParseDatabaseState(const std::vector<std::string>& lines, TDatabaseState& state,
                        std::string& attributes) {
    for (const std::string& line : lines) {
        const std::string trimmed = rtl::Trim(line);
        const std::string label = AttributesLabel;
        // "Attributes" followed by blanks or tabs, then the list (which may
        // be empty).
        if (trimmed.compare(0, label.size(), label) != 0 ||
            (trimmed.size() > label.size() && trimmed[label.size()] != ' ' &&
             trimmed[label.size()] != '\t')) {
            continue;
        }
        attributes = rtl::Trim(trimmed.substr(label.size()));
        state = TDatabaseState::Online;
        for (const TStateWords& words : ShutdownWords) {
            if (attributes.find(words.Words) != std::string::npos) {
                state = words.State;
                break;
            }
        }
        return true;
    }
    return false;
}

// A database name is required before any block is built. The start block is the action byte, then
// the database name, then the options number asking for header pages.
void TpFIBHeaderStatisticsService::BuildStartItems() {
    if (FDatabaseName.empty()) {
        RaiseClientError(ceStartParamsError);
    }
    SelectAction(isc_action_svc_db_stats);
    StartItems().assign(1, static_cast<char>(isc_action_svc_db_stats));
    AppendStartText(FDatabaseName, isc_spb_dbname);
    AppendStartNumber(isc_spb_sts_hdr_pages, isc_spb_options);
}

TDatabaseState ReadDatabaseState(const std::string& serverName, const std::string& path,
                                 const rtl::TStringList& params, std::string& attributes) {
    TpFIBHeaderStatisticsService service;
    // No login dialog is shown, so the credentials come from params alone.
    service.SetLoginPrompt(false);
    service.SetProtocol(TProtocol::TCP);
    service.SetServerName(serverName);
    service.SetParams(params);
    service.SetDatabaseName(path);
    service.Attach();
    std::vector<std::string> lines;
    try {
        service.ServiceStart();
        while (!service.EndOfOutput()) {
            service.ReadAvailableLines(lines);
        }
    } catch (...) {
        if (service.Active()) {
            try {
                service.Detach();
            } catch (...) {
            }
        }
        throw;
    }
    service.Detach();
    TDatabaseState state = TDatabaseState::Online;
    // Output with no Attributes line is reported as unexpected.
    if (!ParseDatabaseState(lines, state, attributes)) {
        RaiseClientError(ceUnexpectedOutput);
    }
    return state;
}

} // namespace fib
