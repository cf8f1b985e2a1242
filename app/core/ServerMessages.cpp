// What the server's errors mean, by their codes.
#include "app/ServerMessages.h"

#include <functional>
#include <optional>
#include <vector>

namespace app {

namespace {

using fib::TStatusArg;

// The arguments that follow an error code in the status vector (up to the
// next error code); nullopt when the code is not there.
std::optional<std::vector<TStatusArg>> ArgsOf(const fib::EFIBError& error, ISC_STATUS code) {
    // Finds the first isc_arg_gds entry whose number is `code` and collects the entries after it
    // until the next isc_arg_gds. For [gds A, string "x", number 5, gds B], A gives [string "x",
    // number 5]. A code with nothing after it gives an empty vector, not nullopt.
    const std::vector<TStatusArg>& all = error.StatusArgs();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].Kind != isc_arg_gds || all[i].Number != code) {
            continue;
        }
        std::vector<TStatusArg> args;
        for (size_t j = i + 1; j < all.size() && all[j].Kind != isc_arg_gds; ++j) {
            args.push_back(all[j]);
        }
        return args;
    }
    return std::nullopt;
}

// The n-th text and the n-th number among the arguments (from 0).
std::string TextArg(const std::vector<TStatusArg>& args, size_t n) {
    // Counts only text arguments; numbers between them do not move n. An empty string comes back
    // when there are n or fewer texts.
    for (const TStatusArg& arg : args) {
        if (arg.Kind == isc_arg_string || arg.Kind == isc_arg_cstring) {
            if (n-- == 0) {
                return arg.Text;
            }
        }
    }
    return {};
}
std::optional<long> NumberArg(const std::vector<TStatusArg>& args, size_t n) {
    for (const TStatusArg& arg : args) {
        // Because of the &&, n is only counted down on number arguments, so texts between numbers
        // are not counted.
        if (arg.Kind == isc_arg_number && n-- == 0) {
            return static_cast<long>(arg.Number);
        }
    }
    return std::nullopt;
}

// "(name)" when the name is known, to follow a noun.
std::string Named(const std::string& name) {
    // An unknown (empty) name leaves the noun bare, with no empty "()" after it.
    return name.empty() ? std::string() : "(" + name + ")";
}

// The Firebird that writes an on-disk structure: ODS 12 is Firebird 3.0's,
// ODS 13.0 Firebird 4.0's (both servers here say so when they meet the
// other's files).
std::string OdsText(long major, long minor) {
    // "ODS 12.0, Firebird 3.0". A major other than 12, and 13 with a minor other than 0, get only
    // the bare numbers.
    std::string text = "ODS " + std::to_string(major) + "." + std::to_string(minor);
    if (major == 12) {
        text += ", Firebird 3.0";
    } else if (major == 13 && minor == 0) {
        text += ", Firebird 4.0";
    }
    return text;
}

// The Firebird that writes a backup format: Firebird 3.0 writes format 10,
// Firebird 4.0 format 11.
std::string BackupFormatText(long format, bool orLater) {
    // orLater adds "이상" to format 11 only. Formats other than 10 and 11 show just the number.
    std::string text = "백업 형식 " + std::to_string(format);
    if (format == 10) {
        text += ": Firebird 3.0";
    } else if (format == 11) {
        text += orLater ? ": Firebird 4.0 이상" : ": Firebird 4.0";
    }
    return text;
}

// The host is the first text argument. When there is none, the sentence goes on without a name.
std::string NoServer(const std::vector<TStatusArg>& args) {
    const std::string host = TextArg(args, 0);
    return "DB서버" + (host.empty() ? std::string() : " " + host) +
           "에 연결할 수 없습니다. 그 컴퓨터가 켜져 있고 Firebird 서버가 실행 중인지, "
           "Environment.ini의 DBSvrIP(주소와 포트, 기본 3050)와 방화벽을 확인하세요.";
}

// Reads the numbers in order: the file's major and minor, then the server's major and minor. If
// any one of them is missing, a generic line is given that does not say which side is newer.
std::string WrongOds(const std::vector<TStatusArg>& args) {
    const std::string file = TextArg(args, 0);
    const auto foundMajor = NumberArg(args, 0);
    const auto foundMinor = NumberArg(args, 1);
    const auto supportedMajor = NumberArg(args, 2);
    const auto supportedMinor = NumberArg(args, 3);
    if (!foundMajor || !foundMinor || !supportedMajor || !supportedMinor) {
        return "이 DB파일" + Named(file) +
               "은 이 DB서버가 읽는 형식이 아닙니다. 그 파일을 쓰던 Firebird 서버에서 백업한 "
               "뒤 이 서버에서 복원하세요.";
    }
    const std::string found = OdsText(*foundMajor, *foundMinor);
    const std::string supported = OdsText(*supportedMajor, *supportedMinor);
    // Only a greater major counts as newer. Equal majors with different minors fall through to the
    // "older" text.
    if (*foundMajor > *supportedMajor) {
        return "이 DB파일" + Named(file) + "은 이 DB서버가 읽는 형식(" + supported +
               ")보다 새 Firebird의 형식(" + found +
               ")이라 이 서버로는 열 수 없습니다. 그 형식을 읽는 Firebird 서버에서 쓰세요.";
    }
    return "이 DB파일" + Named(file) + "은 이 DB서버가 읽는 형식(" + supported +
           ")보다 예전 Firebird의 형식(" + found +
           ")이라 이 서버로는 열 수 없습니다. 예전 서버에서 백업한 뒤 그 백업을 이 서버에서 "
           "복원하세요.";
}

// Uses number arguments 0 (found) and 2 (max); 1, the minimum, is not read. An empty result when
// either is missing makes ServerErrorHint try the later hints.
std::string BackupTooNew(const std::vector<TStatusArg>& args) {
    // "Expected backup version <min>..<max>. Found <found>".
    const auto found = NumberArg(args, 0);
    const auto max = NumberArg(args, 2);
    if (!found || !max) {
        return {};
    }
    // Reached when the found format is within the maximum, e.g. found 9 below a minimum of 10.
    // With found 11 and max 10, the "newer Firebird" text follows instead.
    if (*found <= *max) {
        return "이 백업파일의 형식(" + BackupFormatText(*found, false) +
               ")은 이 DB서버가 복원할 수 있는 형식이 아닙니다.";
    }
    return "이 백업파일은 더 새 Firebird(" + BackupFormatText(*found, true) +
           ")로 만든 것이라 이 DB서버(" + BackupFormatText(*max, false) +
           "까지)가 복원할 수 없습니다. 백업을 만든 것과 같거나 더 새 Firebird 서버에서 "
           "복원하세요.";
}

// Never empty: without a number, the format's parentheses are simply left out.
std::string BackupUnreadable(const std::vector<TStatusArg>& args) {
    const auto found = NumberArg(args, 0);
    return "이 백업파일의 형식" +
           (found ? "(" + BackupFormatText(*found, true) + ")" : std::string()) +
           "을 이 DB서버가 읽지 못합니다. 더 새 Firebird로 만든 백업이면 그 버전 이상의 "
           "서버에서 복원하세요.";
}

// Code is the status code looked for; Line turns that code's arguments into the user's text, and
// an empty text means "no hint".
struct THint {
    ISC_STATUS Code;
    std::function<std::string(const std::vector<TStatusArg>&)> Line;
};

// In the order they are looked for: the first code found gives the line.
const std::vector<THint>& Hints() {
    // Built on the first call only. If a status vector holds several of these codes, the one
    // earlier in this list wins, e.g. isc_gbak_inv_bkup_ver2 before isc_gbak_inv_bkup_ver.
    static const std::vector<THint> hints = {
        {isc_network_error, NoServer},
        {isc_wirecrypt_incompatible,
         [](const auto&) {
             return std::string(
                 "이 PC의 Firebird 클라이언트와 DB서버의 연결 암호화 설정(firebird.conf의 "
                 "WireCrypt)이 맞지 않습니다: 한쪽은 Required, 다른 쪽은 Disabled입니다. 두 "
                 "쪽의 WireCrypt를 Enabled로 맞추세요.");
         }},
        {isc_miss_wirecrypt,
         [](const auto&) {
             return std::string(
                 "DB서버는 암호화된 연결만 받는데(WireCrypt = Required) 이 PC의 Firebird "
                 "클라이언트가 서버와 같은 암호화 방식(WireCryptPlugin)을 쓰지 못해 암호화하지 "
                 "못했습니다(예: ChaCha만 쓰는 Firebird 4.0 서버와 3.0 클라이언트). 서버의 "
                 "WireCryptPlugin에 Arc4를 더하거나 WireCrypt를 Enabled로 하세요.");
         }},
        {isc_login_error,
         [](const auto&) {
             return std::string(
                 "DB서버와 이 PC의 Firebird 클라이언트(gds32.dll)가 로그인 방식을 맞추지 "
                 "못했습니다. Firebird 4.0 이상의 서버는 기본으로 Srp256만 받습니다: 서버 "
                 "firebird.conf의 AuthServer에 Srp를 더하거나 클라이언트의 AuthClient에 "
                 "Srp256을 넣으세요.");
         }},
        {isc_login,
         [](const auto&) {
             return std::string("DB서버가 SYSDBA의 비밀번호를 받아들이지 않았습니다. 그 "
                                "서버의 SYSDBA 비밀번호가 솔바네가 쓰는 비밀번호인지 "
                                "확인하세요.");
         }},
        {isc_wrong_ods, WrongOds},
        {isc_gbak_inv_bkup_ver2, BackupTooNew},
        {isc_gbak_inv_bkup_ver, BackupUnreadable},
        {isc_io_error,
         [](const std::vector<TStatusArg>& args) {
             // Takes the second text argument of isc_io_error as the file's name.
             return "DB서버가 DB파일" + Named(TextArg(args, 1)) +
                    "을 열지 못했습니다: 서버 컴퓨터의 그 경로에 파일이 없거나 서버의 사용자에게 "
                    "권한이 없습니다. 경로는 서버 컴퓨터에서 본 경로여야 합니다.";
         }},
        {isc_gbak_open_bkup_error,
         [](const std::vector<TStatusArg>& args) {
             return "DB서버가 백업파일" + Named(TextArg(args, 0)) +
                    "을 열지 못했습니다: 서버 컴퓨터의 그 경로에 폴더나 파일이 없거나 서버의 "
                    "사용자에게 권한이 없습니다. 경로는 서버 컴퓨터에서 본 경로여야 합니다.";
         }},
    };
    return hints;
}

} // namespace

// Walks the hints in order and returns the first non-empty line. A hint whose code is absent, or
// whose line is empty, lets the search go on. Returns an empty string when no hint applies.
std::string ServerErrorHint(const fib::EFIBError& error) {
    for (const THint& hint : Hints()) {
        const auto args = ArgsOf(error, hint.Code);
        if (!args) {
            continue;
        }
        // A file the server could not open: only for opening it.
        if (hint.Code == isc_io_error && !error.HasStatusCode(isc_io_open_err)) {
            continue;
        }
        std::string line = hint.Line(*args);
        if (!line.empty()) {
            return line;
        }
    }
    return {};
}

std::string ExplainedErrorText(const std::exception& error) {
    // Only errors of this type get a hint; any other exception gives just its own what() text.
    const auto* server = dynamic_cast<const fib::EFIBInterBaseError*>(&error);
    const std::string hint = server != nullptr ? ServerErrorHint(*server) : std::string();
    // The hint comes first, then a line break, then the server's own text, so the raw error is
    // never lost.
    return hint.empty() ? std::string(error.what()) : hint + "\n" + error.what();
}

std::string ServerVersionLine(fib::TpFIBCustomService& service) {
    const fib::TServerVersion& version = service.ServerVersion();
    // An empty version text is shown as "알 수 없음" rather than an empty line.
    return "DB서버 버전: " + (version.Text.empty() ? std::string("알 수 없음") : version.Text);
}

} // namespace app
