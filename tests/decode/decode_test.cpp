#include <gtest/gtest.h>

#include "decode.h"
#include "fault_tables.h"
