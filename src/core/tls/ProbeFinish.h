#pragma once

#include "tls/ParsedServerHello.h"

#include <functional>

namespace sorvanite {

// The single-shot end of one raw probe: the first call claims the probe's completion,
// cancels its connection and hands the outcome on; every later call does nothing. Copies share
// the one probe.
using ProbeFinish = std::function<void(ParsedServerHello)>;

} // namespace sorvanite
