#pragma once

// Until main calls this, a thread that a library cannot start while it is
// being initialised ends imageeng with "imageeng: cannot start a thread" and
// status 1 instead of an abort. main calls it first, so that from then on an
// uncaught exception behaves as usual.
void ForgetNoThreadBeforeMain();
