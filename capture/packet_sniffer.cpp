#include "capture/packet_sniffer.h"
// Placeholder until the worker lands.
