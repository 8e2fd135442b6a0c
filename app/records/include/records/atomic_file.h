// The former name of OutputFile, kept while callers move over.
#pragma once

#include "records/output_file.h"

namespace korvex::records {

using AtomicFile = OutputFile;

}  // namespace korvex::records
