#pragma once

namespace pelarim {

// libssh and libcurl need their global set-up once, before any worker uses
// them; safe to call from any thread, any number of times.
void initializeLibraries();

}  // namespace pelarim
