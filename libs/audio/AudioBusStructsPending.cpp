// Stand-in until the bus structs land (which then remove this file): no main bus struct is made.
#include "audio/AudioInterface.h"

namespace tw {

void CreateMainAudioBusStruct() {}

}  // namespace tw
