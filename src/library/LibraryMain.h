// Start and stop of the library as a whole: what loading prepares and unloading
// frees. Nothing of a job runs here; RunFTP does all of that per call.
#pragma once

namespace qf {

// Called once when the library is loaded. Binds Winsock (the binding only: a
// system without Winsock still loads the library and fails only when a job
// needs the network). Never throws.
void LibraryStart();

// Called once when the library is unloaded: releases the Winsock binding and the
// last job's configuration strings. Never throws.
void LibraryStop();

}  // namespace qf
