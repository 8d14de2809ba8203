// The printer poll's reading of a reply every 5 s, on the client's network thread: judging
// a printer-list reply and reading its printers, for accounts of a few and of many
// printers; the job list; and hostile lists: 1,000,000 empty entries (more values than any
// reply may hold) and 50,000 printers (cut to the 200 a screen takes).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/log.h"
#include "print/cloud/cloud_reply.h"
#include "print/cloud/job_info.h"
#include "print/cloud/printer_info.h"

namespace {

std::string printerList(int count) {
    std::string body = R"({"ErrorCode":200,"PrinterList":[)";
    for (int i = 0; i < count; ++i) {
        if (i) body += ",";
        body += R"({"RegistrationCode":"QV)" + std::to_string(1000 + i) +
                R"(","PrinterName":"Printer in the back room","Measure":"230x150x140","PrinterType":"quorvel1",)"
                R"("PrinterStatus":"busy","JobID":"J1","JobStatus":"printing","GcodeName":"open24h-front-letters.gx",)"
                R"("PlatformHeatable":true,"ExtruderCount":2,"Door":0,"Filament":1,"JobErrorCode":0,"Duration":45,)"
                R"("CurTemps":[208,25],"TargetTemps":[210,0],"PlatformCurTemp":58,"PlatformTargetTemp":60,)"
                R"("JobsCount":3,"PrintProgress":0.25,"DownloadProgress":1,"EstimateTime":120,)"
                R"("EstimateLengthRight":4.5,"EstimateLengthLeft":0,"ExtruderLength":100,"ExtruderWidth":120,)"
                R"("FirstJobID":"J1","FirstJobStatus":"printing","MaterialList":["PLA","QVF"]})";
    }
    return body + "]}";
}

// The timed loop does the poll's whole reading of one reply: judging it, parsing its printer list
// and forming each printer's shown text (remaining time and shortened G-code name). Appending all
// of it to `shown` and passing that to DoNotOptimize keeps the text work from being optimised
// away.
void BM_PrinterListReply(benchmark::State& state) {
    // The body is built once, outside the timing, so only the reading is measured.
    const std::string body = printerList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qv::cloud::Reply reply = qv::cloud::judgeReply(200, body);
        auto printers = qv::cloud::parsePrinterList(reply.root());
        std::string shown;
        for (const auto& p : *printers) shown += qv::cloud::remainingTimeText(p) + qv::cloud::shortenName(p.gcodeName);
        benchmark::DoNotOptimize(shown);
    }
    // Each iteration reads the whole body, so the reported rate is reply bytes read per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_PrinterListReply)->Arg(4)->Arg(200);

// Two arguments: the entry count, and whether each entry carries a registration code and a status
// (1) or is an empty object (0).
void BM_HostilePrinterListReply(benchmark::State& state) {
    std::string body = R"({"ErrorCode":200,"PrinterList":[)";
    const int count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; ++i) {
        if (i) body += ",";
        body += state.range(1) ? R"({"RegistrationCode":"C)" + std::to_string(i) + R"(","PrinterStatus":"ready"})"
                               : std::string("{}");
    }
    body += "]}";
    std::size_t shown = 0;
    qv::setLogSink([](const std::string&) {});  // the cut is logged every time
    for (auto _ : state) {
        const qv::cloud::Reply reply = qv::cloud::judgeReply(200, body);
        const auto printers = qv::cloud::printerListOfReply(reply);
        // `shown` is 0 when printerListOfReply gives no list, so a refused reply reads as zero
        // printers taken. After the loop it holds the count from the last iteration.
        shown = printers ? printers->size() : 0;
        benchmark::DoNotOptimize(shown);
    }
    qv::setLogSink(nullptr);
    // In decimal megabytes. For 1,000,000 empty entries: 2,000,000 bytes of braces, 999,999
    // commas, a 32-byte head and a 2-byte tail make 3,000,033 bytes, about 3.0.
    state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["printers_taken"] = static_cast<double>(shown);
}
BENCHMARK(BM_HostilePrinterListReply)->Args({1000000, 0})->Args({50000, 1})->Unit(benchmark::kMillisecond);

// One hundred jobs that differ only in JobID (J0 to J99). Each carries a model name in multi-byte
// UTF-8, so the parse also reads non-ASCII strings.
void BM_JobListReply(benchmark::State& state) {
    std::string body = R"({"ErrorCode":200,"JobList":[)";
    for (int i = 0; i < 100; ++i) {
        if (i) body += ",";
        body += R"({"JobID":"J)" + std::to_string(i) +
                R"(","ModelName":"招牌字-open24h.gx","JobStatus":"pending","CreateTime":"2026-12-01 09:00:00","EstimateTime":45})";
    }
    body += "]}";
    for (auto _ : state) {
        qv::cloud::Reply reply = qv::cloud::judgeReply(200, body);
        auto jobs = qv::cloud::parseJobList(reply.root());
        benchmark::DoNotOptimize(jobs);
    }
}
BENCHMARK(BM_JobListReply);

}  // namespace
