#include "BatchRun.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFileWriter.h"
#include "BatchController.h"
#include "BatchPlan.h"

namespace {

bool MakeFolder(const std::string& path, std::string& error)
{
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        error = "'" + path + "' is not a folder";
        return false;
    }
    // Shards started together (a job array) all see the folder missing; the
    // ones that lose the race to make it find it made.
    if (mkdir(path.c_str(), 0777) != 0) {
        const int failure = errno;
        if (failure == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return true;
        }
        error = "cannot create the folder '" + path + "': " + std::strerror(failure);
        return false;
    }
    return true;
}

// The cores this process may run on (taskset and cgroup cpusets narrow them).
unsigned DefaultJobs()
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

BatchEnd RunBatchRequest(const BatchRequest& request, const BatchSettings& settings, bool quiet, BatchCounts& counts,
                         std::string& message)
{
    BatchPlan plan;
    if (!PlanBatch(request.inputs, request.outputs, settings, plan, message)) {
        return BatchEnd::kUsage;
    }
    if (!request.outdir.empty() && !MakeFolder(request.outdir, message)) {
        return BatchEnd::kUsage;
    }
    // What a killed run left half-written is of no use to anyone; a batch
    // that resumes clears it from the outputs it is about to write.
    if (settings.skipExisting) {
        for (const BatchJob& job : plan.jobs) {
            for (const std::string& file :
                 job.output.empty() ? std::vector<std::string>() : LeftTemporaryFiles(job.output)) {
                unlink(file.c_str());
            }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const unsigned jobs = settings.jobs ? settings.jobs : DefaultJobs();
    const BatchOutcome outcome = RunBatchController(plan, jobs, settings.hostArguments, quiet);
    PrintBatchSummary(outcome, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), quiet);
    counts.done = outcome.done;
    counts.failed = outcome.failed.size();
    counts.skipped = outcome.skipped;
    counts.anyFault = !outcome.failed.empty() || !outcome.fatal.empty();
    return outcome.fatal.empty() ? BatchEnd::kRan : BatchEnd::kFatal;
}
