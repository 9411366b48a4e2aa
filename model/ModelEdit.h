// What the model's editing operations work on and report back, so that the tree and the page refresh.
#pragma once

#include "product/Numbering.h"

#include <vector>

// The parts of the configuration an edit changed beyond the item it names.
enum EditChange : unsigned
{
    EditNone = 0,
    EditAddressing = 1u << 0,     // groups or singles were made or deleted: rebuild them all
    EditEmergencyLamps = 1u << 1, // emergency lamp nodes may come or go
    EditMembers = 1u << 2,        // group memberships changed
    EditValues = 1u << 3,         // values of the page shown changed
    EditSteps = 1u << 4,          // the steps of the effect changed
};

struct [[nodiscard]] EditResult
{
    bool done = false; // false: refused, or a question answered No; then nothing changed
    unsigned changes = EditNone;
    int number = 0; // the item made or pasted

    explicit operator bool() const { return done; }
    static EditResult Refused() { return {}; }
    static EditResult Done(unsigned changes = EditNone, int number = 0) { return {true, changes, number}; }
};

// The items of the structural edits.
enum class EditItem
{
    Group,  // number: GroupNr 1..96 (33..96 singles)
    Single, // made in the devices folder; as a target it is a Group with GroupNr 33..96
    Member, // number: MemberNr; owner: the GroupNr it is removed from or added to
    Scene,
    Effect,
    Step, // number: slot (16 the last step); owner: EffectNr
};

struct EditTarget
{
    EditItem kind = EditItem::Group;
    int number = 0;
    int owner = 0;
};

// The questions before a deletion, each asked once, in this order; No to any changes nothing.
struct DeleteQuestions
{
    bool sceneAssignments = false; // the groups or singles are in scenes or effects
    bool groupsOrDevices = false;  // members lose their groups
    bool assignments = false;      // gear assignments go
    bool associations = false;     // asked whether or not the objects have associations now
    std::vector<UniqueNr> objects; // parameters whose objects lose their associations
};
