/*
 * Defines the error values that the envelope and segment checks share, each built from its message
 * text; the runner's order check reports that text as a finding and also returns the value itself.
 */
#include "valid/errors.h"

namespace valid {

const base::Error ErrEnvelope(
    "Invalid EDI envelope or unable to load EDI standard for this transaction");
const base::Error ErrISAOrderMsg("ISA segment has to be first or after IEA");
const base::Error ErrIEAOrderMsg("IEA segment has to be after GE");
const base::Error ErrGSOrderMsg("GS segment has to be after ISA");
const base::Error ErrGEOrderMsg("GE segment has to be after SE");
const base::Error ErrSTOrderMsg("ST segment has to be after SE or GS");
const base::Error ErrSEOrderMsg("SE segment has to be before ST or GE");
const base::Error ErrUnexpected("Unexpected segment");
const base::Error ErrISAElems("ISA must have 16 elements");
const base::Error ErrUnknownGSStd("Unknown GS08 standards release");
const base::Error ErrGSElemCount("GS must have 8 elements");
const base::Error ErrGSStdUnrecognized(
    "GS08 standards release unrecognized. Unable to process this standard");
const base::Error ErrSTMissingElems("ST missing elements");
const base::Error ErrTransMissingInDB("Transaction missing in database");
// Made with base::stopError, unlike the others; returned when a wait for definitions is cancelled,
// and in place of base::ContextCanceled after a chunked run.
const base::Error ErrInterrupt = base::stopError("processing interrupted");

}  // namespace valid
