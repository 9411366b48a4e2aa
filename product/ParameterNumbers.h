// Names of the parameter numbers that code uses: device-wide parameters and the bases of the
// group, member, scene, effect and step blocks (mapped to a UniqueNr by the functions of Numbering.h).
#pragma once

#include "product/Numbering.h"

namespace param {

// Device-wide parameters.
inline constexpr UniqueNr kEffectObjectDisabled = 716; // 1 while no effect exists
inline constexpr UniqueNr kProjectIdRandom = 721;      // project identity: random number,
inline constexpr UniqueNr kProjectIdDayMonth = 722;    // day * 256 + month,
inline constexpr UniqueNr kProjectIdYear = 723;        // and year of the last change
inline constexpr UniqueNr kAckDeviceState = 724;
inline constexpr UniqueNr kSceneSettings = 735;  // the gateway's; reset with the scenes
inline constexpr UniqueNr kBlinkFrequency = 732; // of blinking gear: 0 0.5 Hz, 1 1 Hz, 2 2 Hz
inline constexpr UniqueNr kAutoChangeDefect = 736;
inline constexpr UniqueNr kUseCentralObject = 738;
inline constexpr UniqueNr kSceneObjectDisabled = 741;       // 1 while no scene exists
inline constexpr UniqueNr kGatewayAssignmentsCurrent = 742; // the gateway holds every group assignment
inline constexpr UniqueNr kHideAssignedEvgs = 746;          // the commissioning page's found list
inline constexpr UniqueNr kCompatibilityMode = 747;         // sent with gear numbers and assignments
inline constexpr UniqueNr kEmergencyLampFeedback = 772;
inline constexpr UniqueNr kReconstruction = 799; // step times to recalculate at load
inline constexpr UniqueNr kCollectiveFeedback = 65006;
inline constexpr UniqueNr kCollectiveActive = 65007;
inline constexpr UniqueNr kAddressingMode = 65014;
inline constexpr UniqueNr kLoadCounter = 65015;
inline constexpr UniqueNr kGlobalFeedback = 65017;
inline constexpr UniqueNr kGlobalPowerOffDelayed = 65022;
inline constexpr UniqueNr kGlobalPowerOnDelayed = 65023;
inline constexpr UniqueNr kEmergencyLamps = 65024;
inline constexpr UniqueNr kEmergencyLampSystem = 65026; // 0 central, 1 individual, 2 both
inline constexpr UniqueNr kEmergencyFeedback = 65027;   // central operation extent 0..2
inline constexpr UniqueNr kInternalDetection = 65028;
inline constexpr UniqueNr kExternalDetection = 65029;
inline constexpr UniqueNr kMinFailedMembers = 65030;
inline constexpr UniqueNr kEmergencyDetection = 65031;
inline constexpr UniqueNr kSendEmergencyMessage = 65032;
inline constexpr UniqueNr kAcceptEmergencyMessage = 65033;
inline constexpr UniqueNr kEmergencyTotalFeedback = 65034;
inline constexpr UniqueNr kGeneralErrorStatus = 65042;
inline constexpr UniqueNr kAckDeviceStateDataWidth = 65043;
inline constexpr UniqueNr kDaliDeviceTypeSetting = 65047;
inline constexpr UniqueNr kDaliEmergencyDeviceType = 65048;
inline constexpr UniqueNr kAckDeviceStateObjectValue = 65049;
inline constexpr UniqueNr kGroupFeedbackObjects = 65051;     // two, 16 groups each
inline constexpr UniqueNr kSingleFeedbackObjects = 65053;    // four, 16 singles each
inline constexpr UniqueNr kEmergencyInScenesAllowed = 65057; // non-zero lets emergency lamps join scenes

// Bases of a group or single (GetGroupUniqueNr).
inline constexpr UniqueNr kGroupName = 101;
inline constexpr UniqueNr kGroupMinLightness = 102;
inline constexpr UniqueNr kGroupMaxLightness = 103;
// Lightness values kept inside the window [min, max], each shown by its selection.
inline constexpr UniqueNr kGroupRaisingValue = 104;
inline constexpr UniqueNr kGroupDownloadValue = 105;
inline constexpr UniqueNr kGroupFailureValue = 106;
inline constexpr UniqueNr kGroupReturnValue = 107;
inline constexpr UniqueNr kGroupBeginLockValue = 108;
inline constexpr UniqueNr kGroupEndLockValue = 109;
inline constexpr UniqueNr kGroupForcedValue = 110;
inline constexpr UniqueNr kGroupRaising = 111;            // 0 shows the value
inline constexpr UniqueNr kGroupDownload = 112;           // 1 shows the value
inline constexpr UniqueNr kGroupFailure = 113;            // 1 shows the value
inline constexpr UniqueNr kGroupBeginLock = 114;          // 1 shows the value
inline constexpr UniqueNr kGroupReturn = 115;             // 1 shows the value
inline constexpr UniqueNr kGroupEndLock = 116;            // 1 shows the value
inline constexpr UniqueNr kGroupForced = 117;             // 1 shows the value
inline constexpr UniqueNr kGroupAdditionalFunction = 118; // 1 lock, 2 forced position
inline constexpr UniqueNr kGroupExists = 123;
inline constexpr UniqueNr kGroupEmergencyBrightness = 230;
inline constexpr UniqueNr kGroupEmergencyBeginBrightness = 231;
inline constexpr UniqueNr kGroupEmergencyOperation = 234;
inline constexpr UniqueNr kGroupEmergencyAssignment = 235;
inline constexpr UniqueNr kGroupEmergencyBeginBehaviour = 236;
inline constexpr UniqueNr kGroupAutoSwitchOff = 328;
inline constexpr UniqueNr kGroupSoftOn = 332;
inline constexpr UniqueNr kGroupSoftOff = 333;
inline constexpr UniqueNr kGroupLightnessReaction = 334; // 1 = absolute dimming
inline constexpr UniqueNr kGroupSwitchOffBelow = 335;
inline constexpr UniqueNr kGroupTimeFunction = 408;
inline constexpr UniqueNr kGroupAdvanceWarning = 411;
inline constexpr UniqueNr kGroupAdvanceWarningLightness = 420;
inline constexpr UniqueNr kGroupAdvanceWarningDim = 427; // the end behaviour dims down

// Bases of a member, the DALI gear m (GetMemberUniqueNr, GetMemberBlockUniqueNr).
inline constexpr UniqueNr kMemberName = 400;
inline constexpr UniqueNr kMemberRandomAddress = 500;
inline constexpr UniqueNr kMemberGroupMask = 600; // byte-swapped
inline constexpr UniqueNr kMemberFoundType = 26700;
inline constexpr UniqueNr kMemberAssigned = 27700;
// A download of the gear number failed; it goes again with the next one.
inline constexpr UniqueNr kMemberNumberPending = 28700;
inline constexpr UniqueNr kMemberEmergencyLamp = 274; // block base; the single's flag as well
inline constexpr UniqueNr kMemberType = 597;          // block base
inline constexpr UniqueNr kMemberNumberCaption = 598; // block base

// Bases of a scene (GetSceneUniqueNr).
inline constexpr UniqueNr kSceneName = 601;
inline constexpr UniqueNr kSceneExists = 602;
inline constexpr UniqueNr kSceneGroupMask = 609; // groups 1..32, byte-swapped
inline constexpr UniqueNr kSceneKnxNumber = 20600;
inline constexpr UniqueNr kSceneSingleMaskLow = 20601;  // GroupNr 33..64, byte-swapped
inline constexpr UniqueNr kSceneSingleMaskHigh = 20602; // GroupNr 65..96, byte-swapped
inline constexpr UniqueNr kSceneTimeDelayAtCall = 603;
inline constexpr UniqueNr kSceneOverwriteAtDownload = 604;
inline constexpr UniqueNr kSceneBehaviourAtCall = 605;
inline constexpr UniqueNr kSceneDelayHours = 606;
inline constexpr UniqueNr kSceneDelayMinutes = 607;
inline constexpr UniqueNr kSceneDelaySeconds = 608;
inline constexpr UniqueNr kSceneSaveMask = 642; // groups 1..32, byte-swapped; captions the save boxes
inline constexpr UniqueNr kScenePriority = 643;

// Bases of an effect (GetEffectUniqueNr) and of its steps (GetEffectStepUniqueNr).
inline constexpr UniqueNr kEffectKnxNumber = 10700;
inline constexpr UniqueNr kEffectPriority = 11700;
inline constexpr UniqueNr kEffectStepCount = 12700;
inline constexpr UniqueNr kEffectPasses = 13700;
inline constexpr UniqueNr kEffectExists = 14700;
inline constexpr UniqueNr kEffectName = 15700;
inline constexpr UniqueNr kEffectTable = 25700;       // value i lives in 25700 + i / 4
inline constexpr UniqueNr kStepMaskKeys1 = 16700;     // keys 1..32, then 17700, 18700 for 33..96
inline constexpr UniqueNr kStepMaskScenes = 19700;    // keys 97..112, 16-bit
inline constexpr UniqueNr kStepTablePosition = 20700; // from 1; 0 = none
inline constexpr UniqueNr kStepSettings = 21700;      // then 22700, 23700, 24700
inline constexpr UniqueNr kStepDimming = 21700;
inline constexpr UniqueNr kStepDelayMinutes = 22700;
inline constexpr UniqueNr kStepDelaySeconds = 23700;
inline constexpr UniqueNr kStepDelayTenths = 24700;

// Texts and hints fetched by number.
inline constexpr UniqueNr kHintHours = 880;         // hh:mm:ss
inline constexpr UniqueNr kHintMinutes = 881;       // mm:ss
inline constexpr UniqueNr kHintTenths = 896;        // mm:ss.t, or seconds alone
inline constexpr UniqueNr kTextEmergencyLamp = 994; // "E-lamp"

} // namespace param
