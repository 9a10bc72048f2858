/*
 * Holds the single settings object, built with its defaults on first use.
 */
#include "net/NetSettings.h"

namespace tw::net {

NetSettings& net_settings() {
    static NetSettings settings;
    return settings;
}

}  // namespace tw::net
