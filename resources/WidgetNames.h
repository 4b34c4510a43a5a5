// The names the log dialog gives its widgets: the host, its front ends and our tools find a
// dialog's widgets by them.
#pragma once

namespace vrttc_widgets {

// The tool window and the grids that lay the dialog out.
inline constexpr const char* kToolWindow = "RayTracingLogPanel";
inline constexpr const char* kMainLayout = "MainLayout";
inline constexpr const char* kViewSettingsLayout = "ViewSettingsLayout";
inline constexpr const char* kRenderInfoLayout = "_shortInfoLayout";
inline constexpr const char* kProgressInfoLayout = "_pProgressInfoLayout";
inline constexpr const char* kLogLayout = "RayTracingLongInfoLayout";

// The check boxes that show and hide the three boxes.
inline constexpr const char* kShowRenderInfoCheck = "_pShowRenderInfoCheckBox";
inline constexpr const char* kShowProgressInfoCheck = "_showProgressInfoCheckBox";
inline constexpr const char* kShowLogInfoCheck = "_showLongInfoCheckBox";

// The three boxes. The log box carries the render-info box's name: it is the second widget of
// that name, the render-info box (built first) the first.
inline constexpr const char* kRenderInfoBox = "RaytracingShortInfoBox";
inline constexpr const char* kLogBox = kRenderInfoBox;
inline constexpr int kRenderInfoBoxOccurrence = 0;
inline constexpr int kLogBoxOccurrence = 1;
inline constexpr const char* kProgressInfoBox = "RaytracingLogProgressInfoBox";

// The render-info box's labels: each name label with its value label.
inline constexpr const char* kRendererInfoLabel = "_pRendererInfoLbl";
inline constexpr const char* kRendererInfoValue = "_pRendererInfoValueLbl";
inline constexpr const char* kResolutionLabel = "_pResolutionLbl";
inline constexpr const char* kResolutionValue = "_pResolutionValueLbl";
inline constexpr const char* kQualityLabel = "_pQualityLbl";
inline constexpr const char* kQualityValue = "_pQualityValueLbl";

// The progress box's labels and bar.
inline constexpr const char* kElapsedTimeLabel = "_pElapsedTimeLbl";
inline constexpr const char* kElapsedTimeValue = "_pElapsedTimeValueLbl";
inline constexpr const char* kEstimatedTimeLabel = "_pEstimatedTimeLbl";
inline constexpr const char* kEstimatedTimeValue = "_pEstimatedTimeValueLbl";
inline constexpr const char* kProgressLabel = "_pProgressLbl";
inline constexpr const char* kProgressValue = "_pProgressValueLbl";
inline constexpr const char* kProgressBar = "_pProgressBar";

// The log box: its two options, the level filter and the log itself.
inline constexpr const char* kVerboseCheck = "_verboseCheck";
inline constexpr const char* kClearOnNewSessionCheck = "_clearOnNewSessionCheck";
inline constexpr const char* kLogLevelCombo = "_pLogLevelCombo";
inline constexpr const char* kLogEditor = "LogEditor";

// Every check box, in the order the dialog builds them.
inline constexpr const char* kCheckBoxes[] = {kShowRenderInfoCheck, kShowProgressInfoCheck,
                                              kShowLogInfoCheck, kVerboseCheck,
                                              kClearOnNewSessionCheck};
// Every value label, in the order the dialog builds them.
inline constexpr const char* kValueLabels[] = {kRendererInfoValue, kResolutionValue,
                                               kQualityValue,      kElapsedTimeValue,
                                               kEstimatedTimeValue, kProgressValue};

}  // namespace vrttc_widgets
