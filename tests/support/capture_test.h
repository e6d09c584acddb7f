// Everything a JVM test of the library needs.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "counting_vm.h"
#include "event_collector.h"
#include "event_hook.h"
#include "java_calls.h"
#include "jni_helpers.h"
#include "jvm_environment.h"
#include "local_refs.h"
#include "log_collector.h"
#include "test_bundle.h"
#include "test_settings.h"
