// History bytes in: any text is read without a fault, a damaged record is
// only counted, and a record that reads is written again to the same
// values (so nothing of a record is half read or read wrongly).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/BackupHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t damaged = 0;
    static_cast<void>(app::ParseBackupHistory(text, &damaged));
    app::TBackupRecord record;
    std::string why;
    if (!app::ParseBackupRecord(text, record, why)) {
        if (why.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string again = app::FormatBackupRecord(record);
    app::TBackupRecord reread;
    if (!app::ParseBackupRecord(again, reread, why) || !(reread == record)) {
        std::abort();
    }
    return 0;
}
