#pragma once

// The probe library: its constructor, which the dynamic loader runs before main, keeps a block
// and forgets its address, as GLib's constructor keeps its first quark table.
extern "C" bool sorvanite_leak_probe_constructor_ran();
