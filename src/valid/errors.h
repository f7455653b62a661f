#pragma once

#include "base/error.h"

namespace valid {

// Errors that end the validation of a file (the order errors and
// ErrUnexpected only steer the segment loop).
extern const base::Error ErrEnvelope;
extern const base::Error ErrISAOrderMsg;
extern const base::Error ErrIEAOrderMsg;
extern const base::Error ErrGSOrderMsg;
extern const base::Error ErrGEOrderMsg;
extern const base::Error ErrSTOrderMsg;
extern const base::Error ErrSEOrderMsg;
extern const base::Error ErrUnexpected;
extern const base::Error ErrISAElems;
extern const base::Error ErrUnknownGSStd;
extern const base::Error ErrGSElemCount;
extern const base::Error ErrGSStdUnrecognized;
extern const base::Error ErrSTMissingElems;
extern const base::Error ErrTransMissingInDB;
extern const base::Error ErrInterrupt;

}  // namespace valid
