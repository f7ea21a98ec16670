/*
 * Keeps one process-wide map from exact job names to their JobTarget. Subsystems register or
 * unregister entries, and the runner and the tick look them up to start work, read a waiting line,
 * or learn whether any modeless window is still open.
 */
#include "scheduler/JobTargets.h"

#include <map>

namespace scheduler {

namespace {

std::map<QString, JobTarget> &targets()
{
    static std::map<QString, JobTarget> registry;
    return registry;
}

} // namespace

void RegisterJobTarget(const QString &jobName, JobTarget target)
{
    targets()[jobName] = std::move(target);
}

void UnregisterJobTarget(const QString &jobName)
{
    targets().erase(jobName);
}

const JobTarget *FindJobTarget(const QString &jobName)
{
    const auto it = targets().find(jobName);
    // The pointer stays valid while other names are added or removed; erasing this name or calling
    // ClearJobTargets ends it.
    return it == targets().end() ? nullptr : &it->second;
}

QString JobWaiting(const QString &jobName)
{
    const JobTarget *target = FindJobTarget(jobName);
    return target && target->waiting ? target->waiting() : QString();
}

bool ModelessJobOpen()
{
    for (const auto &[name, target] : targets())
        if (target.kind == TargetKind::Modeless && target.isOpen && target.isOpen())
            return true;
    return false;
}

void ClearJobTargets()
{
    targets().clear();
}

} // namespace scheduler
