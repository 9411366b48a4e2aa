// "veltrona commission" on projects of the shipped catalogue, in virtual time: a plan imported into one
// of two gateways is commissioned on the simulated gateway end to end, the same over KNXnet/IP against
// "veltrona simulate", and a gateway's faults end in a failure with its reason, never in success.
#include "exchange/GatewayPlan.h"
#include "host/program/VeltronaCommands.h"
#include "host/program/tests/SpawnedProgram.h"
#include "knxnet/KnxAddress.h"
#include "testsupport/Scratch.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace testsupport;

namespace {

// The result of one command run inside the test process: its exit status and everything it wrote
// to its output and error streams, so each check can look at any of the three.
struct Outcome
{
    int status = -1;
    std::string out, err;
};

std::shared_ptr<const Catalogue> Shipped()
{
    // Loaded once per process and shared by every test; a failed load is reported on the first
    // call only, and every later call then gets null.
    static std::shared_ptr<const Catalogue> catalogue = [] {
        std::string error;
        std::optional<Catalogue> loaded = Catalogue::Load(Catalogue::DefaultPath(), &error);
        EXPECT_TRUE(loaded) << error;
        return loaded ? std::make_shared<const Catalogue>(std::move(*loaded)) : nullptr;
    }();
    return catalogue;
}

// The command in this process, its pauses in virtual time (of its own clock unless one is given); its
// error stream a terminal or not.
Outcome Veltrona(std::vector<std::string> arguments, bool errIsTerminal = false, Clock* given = nullptr)
{
    std::ostringstream out, err;
    TestClock clock;
    // The loader ignores the path it is given and always hands out the shared catalogue, so no
    // command run reads the catalogue from disk a second time.
    CommandEnvironment environment{out, err, [](const std::string&, std::string*) { return Shipped(); },
                                   nullptr, nullptr};
    // Without a given clock, the local TestClock is used, and it lives only for this one run.
    environment.clock = given ? given : &clock;
    environment.errIsTerminal = errIsTerminal;
    Outcome o;
    o.status = RunVeltrona(arguments, environment);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Virtual time in which Ctrl+C is pressed once, when the command has waited that long.
class InterruptingClock final : public Clock
{
public:
    // The threshold counts virtual milliseconds of sleep, not clock readings.
    explicit InterruptingClock(std::uint64_t afterMs) : m_at(afterMs) {}
    // Reading the time goes to the inner TestClock, so time moves only by the sleeps recorded
    // below.
    std::uint64_t NowMs() override { return m_clock.NowMs(); }
    // Each sleep is added to a running total, and SIGINT is raised once, on the first sleep that
    // brings the total to the threshold. With a threshold of 5000 and sleeps of 1000 each, the
    // fifth sleep raises it and later sleeps do not.
    void Sleep(std::uint32_t ms) override
    {
        m_clock.Sleep(ms);
        m_slept += ms;
        if (!m_pressed && m_slept >= m_at) {
            m_pressed = true;
            ::raise(SIGINT);
        }
    }
    std::tm LocalTime() override { return m_clock.LocalTime(); }
    std::uint32_t Random() override { return m_clock.Random(); }
    bool Pressed() const { return m_pressed; }

private:
    TestClock m_clock;
    std::uint64_t m_at, m_slept = 0;
    bool m_pressed = false;
};

// Faults of the simulated gateway while it lives.
struct GatewayFaults
{
    // Overwrites any value already set. An empty string still sets the variable, with an empty
    // value.
    explicit GatewayFaults(const char* faults) { ::setenv("VELTRONA_GATEWAY_FAULTS", faults, 1); }
    // Removes the variable outright, even if it was set before this object was made.
    ~GatewayFaults() { ::unsetenv("VELTRONA_GATEWAY_FAULTS"); }
};

// Counts occurrences that may overlap, because each search restarts one character after the last
// match: "aaa" holds "aa" twice.
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The report without what names the project file and the way to the gateway.
std::string Comparable(std::string json)
{
    // Only the first occurrence of each key is removed. The code takes the value to be a quoted
    // string: the closing quote is found after the opening quote that follows the key.
    for (const char* key : {"\"project\": ", "\"connection\": "}) {
        const std::size_t at = json.find(key);
        if (at == std::string::npos)
            continue;
        const std::size_t end = json.find('"', json.find('"', at + std::string(key).size()) + 1);
        // Erases the key and its quoted value but keeps the comma after them. For example,
        // `"project": "/x/site.veltrona",` leaves only `,` behind.
        json.erase(at, end + 1 - at);
    }
    return json;
}

// Ten members in four groups and two singles of gateway 1.1.1, with the random addresses of the demo
// line's gear for the assignment.
const char* const kPlan = "kind,number,name,type,groups,single,random address,assigned\n"
                          "group,1,Büro Nord,,,,,\n"
                          "group,2,\"Flur, Ost\",,,,,\n"
                          "group,3,\"Der \"\"Saal\"\"\",,,,,\n"
                          "group,4,Küche,,,,,\n"
                          "member,1,Leuchte 1,Fluorescent lamp,1,no,0x1A2B3C,\n"
                          "member,2,\"Tisch, links\",LED module,1 2,no,0x24F00D,\n"
                          "member,3,Ärger,LED module,2,no,0x3C4D5E,\n"
                          "member,4,\"Spot \"\"A\"\"\",Fluorescent lamp,3,no,0x45A1B2,\n"
                          "member,5,Notlicht,Emergency lighting,,yes,0x5E6F70,\n"
                          "member,6,Herd,LED module,4,no,0x6B7C8D,\n"
                          "member,7,Fenster,Fluorescent lamp,4,no,0x7D8E9F,\n"
                          "member,8,Spot B,LED module,3,no,0x8F9A0B,\n"
                          "member,9,Notausgang,Emergency lighting,,yes,0x9ABCDE,\n"
                          "member,10,Zehn,LED module,1 2 3 4,no,0xA1B2C3,yes\n";

// Each test gets a fresh scratch folder holding a project with two gateways, 1.1.1 "Office" and
// 1.1.2 "Hall". The plan is imported into 1.1.1 only, so 1.1.2 serves as the gateway that must
// stay as it was.
class CommissionCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Veltrona({"new", project, "--address", "1.1.1", "--name", "Office"}).status, kExitOk);
        ASSERT_EQ(Veltrona({"add", project, "1.1.2", "--name", "Hall"}).status, kExitOk);
        // The plan file is written before the import that reads it.
        WriteAll(plan, kPlan);
        Outcome o = Veltrona({"plan", "import", project, plan, "--device", "1.1.1"});
        ASSERT_EQ(o.status, kExitOk) << o.err;
    }
    // search, assign --from the plan, download and status on the gateway given by the options; the
    // status report.
    std::string CommissionAll(const std::vector<std::string>& gateway)
    {
        // The action and its options come after "commission project --device 1.1.1", and the
        // gateway options are appended last. This is the order in which every commission step here
        // is run.
        auto run = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"commission", project, "--device", "1.1.1"});
            arguments.insert(arguments.end(), gateway.begin(), gateway.end());
            return Veltrona(arguments);
        };
        Outcome o = run({"search", "--json"});
        EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
        // Progress goes to a terminal alone.
        EXPECT_EQ(o.err, "");
        EXPECT_NE(o.out.find("\"outcome\": \"success\""), std::string::npos) << o.out;
        // The plan has ten members, but the simulated line answers with twelve gear, so the search
        // reports twelve random addresses.
        EXPECT_EQ(Count(o.out, "\"randomAddress\": \"0x"), 12) << o.out;
        EXPECT_NE(o.out.find("{\"randomAddress\": \"0x9ABCDE\", \"type\": \"Multitype EL\""),
                  std::string::npos)
            << o.out;
        o = run({"assign", "--from", plan});
        EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
        // Member 10 is the one the plan marks as already assigned, and it is still reported as
        // assigned here.
        EXPECT_NE(o.out.find("member 10: gear 0xA1B2C3 assigned\n"), std::string::npos) << o.out;
        o = run({"download"});
        EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
        o = run({"status", "--json"});
        EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
        return o.out;
    }

    // Declared before the two paths below because their initialisers call dir.File; members are
    // initialised in declaration order.
    ScratchDir dir;
    const std::string project = dir.File("site.veltrona"), plan = dir.File("plan.csv");
};

} // namespace

TEST_F(CommissionCommand, APlannedGatewayIsCommissionedEndToEndAndTheOtherStaysAsItWas)
{
    // Hall's parameters are taken before commissioning so they can be compared afterwards.
    const std::string hall = Veltrona({"params", project, "--device", "1.1.2"}).out;
    const std::string status = CommissionAll({"--simulated"});
    // All ten planned members have gear after search, assign, download and status.
    EXPECT_EQ(Count(status, "\"assigned\": true"), 10) << status;
    EXPECT_EQ(Count(status, "\"assigned\": false"), 0) << status;
    EXPECT_NE(status.find(
                  "{\"number\": 2, \"name\": \"Tisch, links\", \"type\": \"LED module\", \"groups\": [1,2], "
                  "\"single\": false, \"assigned\": true, \"randomAddress\": \"0x24F00D\"}"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("\"gateway\": {\"address\": \"1.1.1\", \"name\": \"Office\""), std::string::npos);
    EXPECT_NE(status.find("\"failures\": []"), std::string::npos) << status;

    // Commissioning 1.1.1 left 1.1.2's parameters exactly as they were.
    EXPECT_EQ(Veltrona({"params", project, "--device", "1.1.2"}).out, hall);
    Outcome o = Veltrona({"list", project});
    EXPECT_NE(o.out.find("1.1.1    Office       4       10        10"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("1.1.2    Hall         1        0         0"), std::string::npos) << o.out;

    // Blinking an assigned member's gear a few times; gear nobody has is no member's to blink.
    o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "blink", "3", "--count", "3"});
    EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
    // The plan has members 1 to 10 only, so member 11 has no gear and the blink fails.
    o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "blink", "11", "--count", "3"});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("member 11: the member has no assigned gear to blink"), std::string::npos) << o.err;

    // Deleting the assignments leaves every member without gear, and is saved with a new identity of
    // the day.
    TestClock clock;
    std::tm day{};
    day.tm_mday = 17;
    day.tm_mon = 4;
    day.tm_year = 2031 - 1900;
    // With tm_mday 17 and tm_mon 4 (zero-based, so the fifth month) the expected parameter below
    // is 17*256+5 = 4357, the day in the high byte and the month in the low byte, with 2031 under
    // the next number.
    clock.SetLocalTime(day);
    o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "delete-assignments", "--json"},
                 false, &clock);
    EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
    EXPECT_EQ(Count(o.out, "\"assigned\": true"), 0) << o.out;
    EXPECT_NE(o.out.find("\"saved\": true"), std::string::npos) << o.out;
    const std::string params = Veltrona({"params", project, "--device", "1.1.1"}).out;
    EXPECT_NE(params.find("\n722\t" + std::to_string(17 * 256 + 5) + "\n723\t2031\n"), std::string::npos);
    // Deleting the assignments on 1.1.1 leaves 1.1.2 untouched as well.
    EXPECT_EQ(Veltrona({"params", project, "--device", "1.1.2"}).out, hall);
}

TEST_F(CommissionCommand, ATerminalShowsTheProgressOnOneLineThatIsClearedAtTheEnd)
{
    // A terminal error stream makes the progress redraw with carriage returns.
    Outcome o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "search"}, true);
    EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
    // More than two carriage returns shows the progress was rewritten several times in place, and
    // the check below shows no newline was ever written.
    EXPECT_GT(Count(o.err, "\r"), 2) << o.err;
    EXPECT_EQ(o.err.find('\n'), std::string::npos) << o.err;
    // The last progress write returns to the line start and sends the escape sequence that erases
    // to the end of the line, so nothing of the progress stays on screen.
    EXPECT_TRUE(o.err.ends_with("\r\x1b[K")) << o.err;
    EXPECT_NE(o.out.find("Found gear: 12\n"), std::string::npos) << o.out;
}

TEST_F(CommissionCommand, OverKnxNetIpItDoesWhatTheSimulatedGatewayDoes)
{
    // The simulator serves a copy of the still uncommissioned project; the copy is also used to
    // put the project back between the two runs.
    const std::string copy = dir.File("copy.veltrona");
    WriteAll(copy, ReadAll(project));
    SpawnedProgram simulate(
        {"simulate", "--instant", "--port", "0", "--project", copy, "--device", "1.1.1", "--for", "120000"});
    const std::string first = simulate.Line();
    const std::size_t at = first.find("tunnelling on ");
    ASSERT_NE(at, std::string::npos) << first << simulate.Rest();
    // 14 is the length of "tunnelling on "; the endpoint runs from there to the next space or
    // newline.
    const std::string endpoint = first.substr(at + 14, first.find_first_of(" \n", at + 14) - at - 14);

    const std::string simulated = CommissionAll({"--simulated"});
    // Restores the uncommissioned project, so the tunnelled run starts from the same state as the
    // simulated one did.
    WriteAll(project, ReadAll(copy));
    const std::string tunnelled = CommissionAll({"--gateway", endpoint});
    // The reports match once the project path and the connection are removed, the only parts that
    // differ between the two runs.
    EXPECT_EQ(Comparable(tunnelled), Comparable(simulated));
    EXPECT_NE(tunnelled.find("\"connection\": \"KNXnet/IP " + endpoint + "\""), std::string::npos)
        << tunnelled;
}

TEST_F(CommissionCommand, AGatewayFaultIsAFailureWithItsReasonAndChangesNothing)
{
    struct Case
    {
        const char* faults;
        const char* action;
        const char* says;
    };
    const Case cases[] = {
        {"not-present", "verify", "\"verification\": \"no connection\""},
        {"wrong-application-version=0x11", "search", "\"verification\": \"wrong application version\""},
        {"stays-busy", "search", "\"reason\": \"The gateway stays busy\""},
        {"connection-drops=40", "search", "\"reason\": \"No connection\""},
        {"stays-busy", "reset", "\"outcome\": \"failed\""},
        {"stays-busy", "delete-assignments", "\"outcome\": \"failed\""},
    };
    // Taken once. Every failing case is then checked against this same content, so a change left
    // by any one case shows up in that case and the ones after it.
    const std::string before = ReadAll(project);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faults) + " " + c.action);
        // The fault is set only for this case's run and removed before the next.
        GatewayFaults faults(c.faults);
        Outcome o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", c.action, "--json"});
        EXPECT_EQ(o.status, kExitFailure);
        EXPECT_NE(o.out.find("\"outcome\": \"failed\""), std::string::npos) << o.out;
        EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
        // A failed run lists at least one failure.
        EXPECT_EQ(o.out.find("\"failures\": []"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\"saved\": false"), std::string::npos) << o.out;
        EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
    }
    // Assigning gear that no search found.
    Outcome o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "assign", "3=0x3C4D5E"});
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.err.find("member 3: gear 0x3C4D5E was not found on the line; search first"),
              std::string::npos)
        << o.err;
    EXPECT_TRUE(ReadAll(project) == before) << "the project changed";

    // A download that fails at the end of an assignment keeps it, as the editor's OK keeps it after
    // "Download incomplete", marked for every gear's groups to be sent again; still a failure.
    ASSERT_EQ(Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "search"}).status,
              kExitOk);
    {
        // The braces end the fault before the next download, which then succeeds.
        GatewayFaults faults("stays-busy");
        o = Veltrona(
            {"commission", project, "--device", "1.1.1", "--simulated", "assign", "3=0x3C4D5E", "--json"});
    }
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.out.find("\"reason\": \"Download incomplete\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"saved\": true"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"number\": 3, \"name\": \"Ärger\", \"type\": \"LED module\", \"groups\": [2], "
                         "\"single\": false, \"assigned\": true"),
              std::string::npos)
        << o.out;
    const std::string params = Veltrona({"params", project, "--device", "1.1.1"}).out;
    // Parameter 742 reads 0 after the incomplete download and 1 after the next successful one.
    EXPECT_NE(params.find("\n742\t0\n"), std::string::npos);
    // The next download sends them.
    o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "download"});
    EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
    EXPECT_NE(Veltrona({"params", project, "--device", "1.1.1"}).out.find("\n742\t1\n"), std::string::npos);
}

TEST_F(CommissionCommand, AFailureBeforeTheGatewayIsReachedIsAReportToo)
{
    // Member 99 lies outside the project's members, which makes the plan fail on its third line,
    // second column.
    WriteAll(plan, "kind,number,random address\nmember,3,0x3C4D5E\nmember,99,0x1A2B3C\n");
    struct Case
    {
        std::vector<std::string> arguments;
        const char* faults;
        std::vector<const char*> says;
    };
    const Case cases[] = {
        {{"commission", dir.File("missing.veltrona"), "verify", "--json"},
         "",
         {"\"gateway\": null", "does not exist"}},
        {{"commission", project, "--device", "1.1.1", "--simulated", "assign", "--from", plan, "--json"},
         "",
         {"\"address\": \"1.1.1\"", "plan.csv: line 3, column 2 (number): member 99 is out of range",
          "the plan is refused"}},
        {{"commission", project, "--device", "1.1.1", "--simulated", "verify", "--json"},
         "no-such-fault",
         {"VELTRONA_GATEWAY_FAULTS: "}},
    };
    const std::string before = ReadAll(project);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[c.arguments.size() - 2]);
        GatewayFaults faults(c.faults);
        Outcome o = Veltrona(c.arguments);
        EXPECT_EQ(o.status, kExitFailure);
        // Even a failure before the gateway is reached gives a JSON report that begins with the
        // project.
        EXPECT_TRUE(o.out.starts_with("{\n  \"project\": ")) << o.out;
        EXPECT_NE(o.out.find("\"outcome\": \"failed\""), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("\"verification\": null"), std::string::npos) << o.out;
        for (const char* says : c.says)
            EXPECT_NE(o.out.find(says), std::string::npos) << o.out;
        EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
    }
}

TEST_F(CommissionCommand, WrongUseIsRefusedBeforeTheGatewayIsReached)
{
    // Each case fails on its arguments alone: an unknown action, an assign without a pair or
    // without "=", a random address one past six hex digits, a blink without a member or with a
    // count of 0, options the search does not take, an extra word, both --simulated and --gateway,
    // a gateway that cannot be resolved, and two gateways with no --device.
    const std::vector<std::vector<std::string>> cases = {
        {"commission", project, "calibrate"},
        {"commission", project, "assign"},
        {"commission", project, "assign", "3"},
        {"commission", project, "assign", "3=0x1000000"},
        {"commission", project, "blink"},
        {"commission", project, "blink", "3", "--count", "0"},
        {"commission", project, "search", "--count", "2"},
        {"commission", project, "search", "--from", "x.csv"},
        {"commission", project, "search", "extra"},
        {"commission", project, "verify", "--simulated", "--gateway", "10.0.0.1"},
        {"commission", project, "verify", "--gateway", "nowhere"},
        // Several gateways and none chosen.
        {"commission", project, "verify", "--simulated"},
    };
    const std::string before = ReadAll(project);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[2]);
        Outcome o = Veltrona(c);
        // Usage errors have their own exit status and write nothing to the output stream.
        EXPECT_EQ(o.status, kExitUsage) << o.err;
        EXPECT_EQ(o.out, "");
    }
    EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
}

TEST_F(CommissionCommand, CtrlCCancelsASearchAndNothingChanges)
{
    const std::string before = ReadAll(project);
    // Pressed well after the verification, well before the line's twelve gear are found.
    InterruptingClock clock(5000);
    // Ctrl+C outside the command is ignored rather than ending the test.
    struct sigaction ignore = {}, previous = {};
    // SIGINT is ignored in the test process while the command runs, so a signal the command does
    // not handle cannot end the test. The previous handling is restored right after.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    Outcome o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "search", "--json"},
                         false, &clock);
    ::sigaction(SIGINT, &previous, nullptr);
    // Without the press, the checks below would say nothing about cancelling.
    ASSERT_TRUE(clock.Pressed());
    EXPECT_EQ(o.status, kExitFailure);
    EXPECT_NE(o.out.find("\"verification\": \"ok\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"outcome\": \"cancelled\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"reason\": \"cancelled by Ctrl+C\""), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\"saved\": false"), std::string::npos) << o.out;
    // A cancelled search keeps none of the gear it had found so far.
    EXPECT_NE(o.out.find("\"found\": []"), std::string::npos) << o.out;
    EXPECT_TRUE(ReadAll(project) == before) << "the project changed";
}

TEST_F(CommissionCommand, CtrlCEndsEndlessBlinkingAsTheStopDoes)
{
    // Commissioning first gives member 3 gear to blink.
    ASSERT_EQ(CommissionAll({"--simulated"}).find("\"assigned\": false"), std::string::npos);
    // Signals before the command listens are ignored rather than ending the test.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    std::atomic<bool> done{false};
    // A blink without --count keeps going until stopped. The thread sends SIGINT every 50 ms until
    // the command has returned, so a signal sent before the command listens does not leave it
    // blinking.
    std::thread interrupter([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ::kill(::getpid(), SIGINT);
        }
    });
    Outcome o = Veltrona({"commission", project, "--device", "1.1.1", "--simulated", "blink", "3"});
    done = true;
    interrupter.join();
    ::sigaction(SIGINT, &previous, nullptr);
    // Ending the blink by Ctrl+C counts as success, not as a failure.
    EXPECT_EQ(o.status, kExitOk) << o.out << o.err;
    EXPECT_NE(o.out.find("commission blink on 1.1.1: success"), std::string::npos) << o.out;
}
