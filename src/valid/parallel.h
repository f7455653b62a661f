#pragma once

// Validating one large file on several threads. One thread reads the file
// in chunks (chunkreader.h) and follows its envelope; a pool of workers
// validates the chunks side by side, each starting from the state the
// envelope says the file has reached; the calling thread takes the results
// in file order, checks that each chunk started where the one before it
// really ended, and validates a chunk again from there where it did not.
// The findings, envelope copies and outcome are those of the sequential
// run, byte for byte; memory holds a few chunks per worker, never the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/inorder.h"
#include "valid/validation.h"

namespace valid {

/// How one file is validated.
struct ParallelOptions {
  /// Threads that validate chunks; 1 or fewer validates on the calling
  /// thread alone.
  int workers = 1;
  /// About this many bytes per chunk; a file of less than two chunks is
  /// validated on the calling thread.
  size_t chunkSize = size_t(1) << 20;
};

/// What a parallel validation did, for tests and measurements.
struct ParallelStats {
  int chunks = 0;
  /// Chunks validated again because they did not start where the chunk
  /// before them ended.
  int revalidated = 0;
};

/// The threads and the chunks on their way at once for a file of `fileSize`
/// bytes read in chunks of options.chunkSize: no more workers than the file
/// has chunks, and chunks on their way two per worker and two more, within
/// a bound on their bytes that holds whatever the number of workers.
base::InOrderShape chunkShape(const ParallelOptions& options, uint64_t fileSize);

/// The cores this thread may run on (its affinity mask, as set by taskset
/// or a service's CPU affinity), at least 1.
int usableCores();

/// The number of threads that validate one file: the usable cores, at
/// most `allowed` when it is above 0, else at most $VEMOSERVER_WORKERS when
/// that is a number above 0.
int workerCount(int allowed = 0);

/// Validates the file at `path` into `record` as FileValidator::MainValidate does,
/// with the same findings, envelope copies, separators and error, on the
/// threads `options` allows. A stop of settings.Ctx ends every thread at its
/// next segment with ErrInterrupt.
[[nodiscard]] base::Error validateInput(const ValidationSettings& settings, RunRecord& record,
                                        const std::string& path, const ParallelOptions& options,
                                        ParallelStats* stats = nullptr);

}  // namespace valid
