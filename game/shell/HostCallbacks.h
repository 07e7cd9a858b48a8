// Makes every native callback of the library known to the host under its host-side name and JNI
// signature. A host application calls this once at start-up, before it calls any callback.
#pragma once

void registerHostCallbacks();
