// Whether a database is open for use, as the server sees it in the
// database's header page.
//
// The server reports the header page through its service manager's
// statistics action (header page only). Unlike an attachment, this works
// whatever state the database is in, and it changes nothing: a database in
// full shutdown refuses every attachment, and one left in single-user
// maintenance by a restore that never finished would take the reader's
// attachment as its single user.
#pragma once

#include <string>
#include <vector>

#include "rtl/Rtl.h"
#include "services/IB_Services.h"

namespace fib {

enum class TDatabaseState {
    Online,                // open for use
    MultiUserMaintenance,  // shut down; only the owner and administrators may attach
    SingleUserMaintenance, // shut down; one attachment of the owner or an administrator
    FullShutdown,          // shut down; no attachment at all
};

// The state named on the "Attributes" line of the header-page statistics
// (words such as "force write, full shutdown"); `attributes` takes that
// line's text. False when no such line is among `lines`.
bool ParseDatabaseState(const std::vector<std::string>& lines, TDatabaseState& state,
                        std::string& attributes);

// The statistics action, header page only, for one database.
class TpFIBHeaderStatisticsService : public TpFIBControlAndQueryService {
public:
    using TpFIBControlAndQueryService::TpFIBControlAndQueryService;

    const std::string& DatabaseName() const noexcept { return FDatabaseName; }
    void SetDatabaseName(const std::string& value) { FDatabaseName = value; }

protected:
    void BuildStartItems() override;

private:
    std::string FDatabaseName;
};

// Attaches to the service manager of `serverName` (over TCP, with `params`)
// and reads the state of the database `path` from its header page. Raises
// the server's error; ceUnexpectedOutput when the output names no state.
TDatabaseState ReadDatabaseState(const std::string& serverName, const std::string& path,
                                 const rtl::TStringList& params, std::string& attributes);

} // namespace fib
