// What an archive run does with the spool VOXT.SPL a killed run left
// (report/spool_format.h): only a spool this server could have written with
// these categories is acted on; anything else is kept aside.
#ifndef VOXT_ARCHIVE_SPOOL_RECOVERY_H
#define VOXT_ARCHIVE_SPOOL_RECOVERY_H

#include "archive/archive_run.h"
#include "core/run_context.h"
#include "core/services.h"
#include "report/spool_writer.h"

namespace voxt {

// At the start of an archive run: finishes what a run that left a spool did
// not (its checkpoint, its blocks). Lines that cannot be delivered now, and
// those of a run killed before its checkpoint, are taken into this run's
// report, and that run's finished messages carried over to this run's
// spool (not yet open); or stops the run.
Stop recover_spool(ArchiveRun& run);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_SPOOL_RECOVERY_H
