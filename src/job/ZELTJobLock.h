// Key Lock: one run of a job file at a time. The lock lives in a file beside the
// INI file ("<INI file>.lock"), held by the process for the whole job and dropped
// by the system when the process ends, however it ends; so a run that was killed
// never blocks the next one. A run that finds the lock held ends at once with
// result 1 and writes nothing: no log line, no error file, no marker.
#pragma once
#include <memory>
#include <string>

#include "platform/job_lock.h"

// The lock file of the job file that the host's argument names.
std::string JobLockPath(const std::string& ConfigFile);

// When the file sets Lock (and the run is no dry run, which changes nothing):
// takes the lock into `lock`. False when the job must not run: `cause` then says
// why ("another run of this job is under way (started ..., process ...)", or the
// lock file that could not be made). True with no lock when the key is off.
bool TakeJobLock(const std::string& ConfigFile, bool DryRun, std::unique_ptr<plat::FileLock>& lock,
                 std::string& cause);
