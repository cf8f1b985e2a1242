// Record bytes in: a make-server record is either refused with a reason or
// read into values that, written again, read back as the same values (so
// nothing of a record is half read or read wrongly).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/MakeServerJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    app::TMakeServerRecord record;
    std::string why;
    if (!app::ParseMakeServerRecord(text, record, why)) {
        if (why.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string again = app::FormatMakeServerRecord(record);
    app::TMakeServerRecord reread;
    if (!app::ParseMakeServerRecord(again, reread, why) || !(reread == record)) {
        std::abort();
    }
    return 0;
}
