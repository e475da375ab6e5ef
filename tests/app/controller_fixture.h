// A controller over the recording window system with the capture objects
// made (no capture sources), on cleared settings, for the controller tests.
#pragma once

#include "app/appcontroller.h"

#include "recording_window_system.h"
#include "support.h"

#include <gtest/gtest.h>

#include <memory>

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearSettings();
        state = std::make_shared<WindowSystemState>();
        controller = std::make_unique<AppController>(std::make_unique<RecordingWindowSystem>(state));
        controller->initCapture(nullptr);
    }
    void TearDown() override
    {
        controller.reset();
        clearSettings();
    }

    std::shared_ptr<WindowSystemState> state;
    std::unique_ptr<AppController> controller;
};
