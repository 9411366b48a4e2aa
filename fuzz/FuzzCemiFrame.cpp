// Fuzz target: the cEMI frame a tunnelling request carries, and the transport and application layers
// in it: L_Data, TPDU, the property services and the device descriptor. A frame a decoder takes
// encodes to bytes it takes again with the same content.
#include "knxnet/Cemi.h"
#include "knxnet/Tpdu.h"

#include <cstdlib>

namespace {

void Application(const knx::Apdu& apdu)
{
    apdu.Service();
    if (auto property = knx::PropertyValue::From(apdu)) {
        const knx::Apdu encoded = property->ToApdu(static_cast<knx::ApciCode>(apdu.apci));
        // The count and the start index have no more bits than the request carried.
        if (encoded != apdu)
            std::abort();
    }
}

void Transport(knx::ByteView bytes)
{
    auto tpdu = knx::Tpdu::Decode(bytes);
    if (!tpdu)
        return;
    if (knx::Tpdu::Decode(tpdu->Encode()) != tpdu)
        std::abort();
    if (tpdu->IsData())
        Application(tpdu->apdu);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const knx::ByteView bytes(data, size);
    Transport(bytes);
    auto frame = knx::CemiLData::Decode(bytes);
    if (!frame)
        return 0;
    frame->GroupDestination();
    frame->ConfirmFailed();
    auto again = knx::CemiLData::Decode(frame->Encode());
    if (!again || again->tpdu != frame->tpdu || again->destination != frame->destination ||
        again->source.raw != frame->source.raw || again->code != frame->code)
        std::abort();
    Transport(frame->tpdu);
    return 0;
}
