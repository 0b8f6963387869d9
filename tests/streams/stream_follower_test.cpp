#include "streams/stream_follower.h"
#include <gtest/gtest.h>
