// The screens the shell leads to, registered under their Navigation destinations. An
// application calls this once at start-up, before the splash screen runs.
#pragma once

void registerGameDestinations();
