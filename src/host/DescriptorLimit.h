#pragma once

// Every peer holds a descriptor (a browser peer three), so a server takes all the system
// allows it: the soft limit goes up to the hard one at start.
namespace DescriptorLimit {

// The soft limit after raising it (as far as the hard limit allows); 0 when it cannot be read.
unsigned long long RaiseToHard();

} // namespace DescriptorLimit
