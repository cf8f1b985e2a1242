// The cost of make-server's record: the durable writes of one run (its
// first record, the six steps after it, its removal), each one on the disk
// before the step it names, in a folder of the same disk as the database.
// Against it, in the same run: the restore that make-server has the server
// do (fbsvcmgr, the fastest peer), and make-server's own two pauses of one
// second. Prints medians and the record's share of a make-server.
//
//   bench_journal [--rows N] [--runs N] [--writes N] [--dir FOLDER]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MakeServerJournal.h"
#include "bench/BenchCommon.h"
#include "client/SuiteAccount.h"

namespace {

const bench::TServer kServer{"127.0.0.1", fib::SuiteUserName, fib::SuitePassword};

// One make-server's worth of records, as the command writes them.
void OneRunOfRecords(const std::string& path) {
    app::TMakeServerRecord record;
    record.Computer = "bench";
    record.ToolFolder = std::filesystem::path(path).parent_path().string() + "/";
    record.Database = "/data/SOLVANE.FDB";
    record.Aside = "/data/SOLVANE~.fdb";
    record.Backup = "/backup/SLV_Backup_240619_2217.fbk";
    record.Server = "127.0.0.1";
    record.Stopped = {"Solvane.exe", "SLVServer.exe"};
    record.Settings = {{"SYSTEM", "SvrIP", "127.0.0.1"},
                       {"SYSTEM", "DBSvrIP", "127.0.0.1"},
                       {"SYSTEM", "DBPathDB", "/data/SOLVANE.FDB"},
                       {"SYSSETUP", "DBBackPOS", "/backup/"}};
    record.SettingsExisted = true;
    record.SettingsBefore = std::string(600, 'x');
    app::TMakeServerJournal journal(path);
    std::string why;
    if (!journal.Begin(record, why)) {
        std::fprintf(stderr, "cannot write the record: %s\n", why.c_str());
        std::exit(1);
    }
    for (const auto step : {app::TMakeServerStep::MovingAside, app::TMakeServerStep::Restoring,
                            app::TMakeServerStep::Restored, app::TMakeServerStep::StartingPrograms,
                            app::TMakeServerStep::Finished}) {
        journal.Advance(step);
    }
    journal.End(why);
}

} // namespace

int main(int argc, char** argv) {
    int rows = 100000;
    int runs = 5;
    int writes = 50;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--writes" && i + 1 < argc) {
            writes = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--runs N] [--writes N] [--dir FOLDER]\n",
                         argv[0]);
            return 2;
        }
    }
    bool ownDir = false;
    if (!bench::PrepareFolder(dir, "journal", ownDir)) {
        return 1;
    }

    const std::string db = dir + "/bench.fdb";
    const std::string backup = dir + "/bench.fbk";
    std::printf("creating %s with %d rows...\n", db.c_str(), rows);
    std::fflush(stdout);
    if (!bench::CreateDatabase(kServer, db, rows, 0) ||
        bench::Run(bench::FbsvcmgrBackupArgs(kServer, db, backup), bench::TStderr::Keep) != 0) {
        return 1;
    }

    std::vector<double> records;
    std::vector<double> restores;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> round;
        for (int w = 0; w < writes; ++w) {
            round.push_back(
                bench::Seconds([&] { OneRunOfRecords(dir + "/SolvaneDBMaint.journal"); }));
        }
        records.push_back(bench::Median(round));
        const std::string target = dir + "/restored.fdb";
        std::filesystem::remove(target);
        restores.push_back(bench::Seconds([&] {
            bench::Run(bench::FbsvcmgrRestoreArgs(kServer, backup, target), bench::TStderr::Keep);
        }));
        std::printf("run %d  records of one make-server %8.3f ms   restore (fbsvcmgr) %7.3f s\n",
                    run + 1, records.back() * 1000, restores.back());
        std::fflush(stdout);
    }
    const double record = bench::Median(records);
    const double restore = bench::Median(restores);
    // The two settle pauses of make-server, one second each.
    const double makeServer = restore + 2.0;
    std::printf("\n%d rows, %d runs, medians: records of one make-server %.3f ms; restore by "
                "fbsvcmgr %.3f s; make-server at least %.3f s\n",
                rows, runs, record * 1000, restore, makeServer);
    std::printf("ratio records/make-server %.5f\n", record / makeServer);
    if (ownDir) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    return 0;
}
