// What the record exports share with the exports of other subsystems.
#ifndef TAVO_RECORD_EXPORTS_H
#define TAVO_RECORD_EXPORTS_H

#include "record/annotation.h"

namespace tavo {

// The one process-wide annotation stream: the annotation exports read
// through it, and so does the amplitude measurement of a host's own open
// record. Records that the library opens for itself never touch it.
AnnotationStream& processAnnotationStream();

}  // namespace tavo

#endif
