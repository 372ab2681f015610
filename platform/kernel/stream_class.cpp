// The stream class: it hands a minidriver its stream request blocks, takes back their
// completions and notifications, counts down their time-outs once a second on the kernel clock,
// and turns the client's calls (pins, states, reads, properties, events) into requests.
#include "core.h"
#include "platform/kernel/host.h"
#include "platform/kernel/stream.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <list>
#include <map>

namespace kernel_host {

struct KernelDriver::Impl {
    void* library = nullptr;
    DRIVER_OBJECT object{};
    struct {
        PDRIVER_ADD_DEVICE AddDevice;
    } extension{};
    std::u16string path_text;
    UNICODE_STRING registry_path{};
    bool registered = false;
    HW_INITIALIZATION_DATA init{};
};

} // namespace kernel_host

namespace {

using kernel_host::ReadResult;

constexpr ULONG kDefaultReadTimeout = 15; // seconds

struct Record {
    HW_STREAM_REQUEST_BLOCK srb{}; // first: the minidriver hands back its address
    std::vector<uint8_t> extension;
    KEVENT done;
    std::atomic<bool> completed{false};
    // The minidriver's receive routine has returned, so its time-out (which it may set there)
    // counts down; under the adapter's lock.
    bool counting = false;
    bool is_read = false;
    int id = 0;
    std::vector<uint8_t> header; // KSSTREAM_HEADER and KS_FRAME_INFO for reads
    std::function<void(const ReadResult&)> callback;
    STREAM_PROPERTY_DESCRIPTOR property{};
    STREAM_DATA_INTERSECT_INFO intersect{};
};

struct EventEntry {
    KSEVENT_ENTRY entry{};
    GUID set;
    ULONG id;
    std::function<void()> signalled;
};

struct Clock {
    LONGLONG base;
};

// Extension and stream-object addresses lead back to their host objects.
std::mutex g_objects_lock;
// Never destroyed: a completion on one of the host's threads, which run until the process ends,
// can look its pin up while the process's statics are destroyed.
std::map<void*, kernel_host::StreamAdapter::Impl*>& g_adapters =
    *new std::map<void*, kernel_host::StreamAdapter::Impl*>;
std::map<void*, kernel_host::StreamPin::Impl*>& g_pins =
    *new std::map<void*, kernel_host::StreamPin::Impl*>;

int FindSet(const KSPROPERTY_SET* sets, ULONG count, const GUID& set) {
    for (ULONG i = 0; i < count; ++i) {
        if (sets[i].Set && *sets[i].Set == set)
            return static_cast<int>(i);
    }
    return -1;
}

// The sizes an item asks for are checked before the minidriver sees the request.
NTSTATUS CheckProperty(const KSPROPERTY_SET* sets, ULONG count, bool set, const GUID& guid,
                       ULONG id, ULONG property_size, ULONG data_size, int* index) {
    *index = FindSet(sets, count, guid);
    if (*index < 0)
        return STATUS_NOT_FOUND;
    const KSPROPERTY_SET& s = sets[*index];
    for (ULONG i = 0; i < s.PropertiesCount; ++i) {
        const KSPROPERTY_ITEM& item = s.PropertyItem[i];
        if (item.PropertyId != id)
            continue;
        if (!(set ? item.SetPropertyHandler : item.GetPropertyHandler))
            return STATUS_NOT_SUPPORTED;
        if (property_size < std::max<ULONG>(item.MinProperty, sizeof(KSPROPERTY)))
            return STATUS_BUFFER_TOO_SMALL;
        if (data_size < item.MinData)
            return STATUS_BUFFER_TOO_SMALL;
        return STATUS_SUCCESS;
    }
    return STATUS_NOT_FOUND;
}

} // namespace

namespace kernel_host {

struct StreamPin::Impl {
    StreamAdapter::Impl* adapter = nullptr;
    ULONG number = 0;
    std::vector<uint8_t> object_memory; // HW_STREAM_OBJECT and the stream extension
    std::vector<uint8_t> format;
    Clock clock{};
    bool has_clock = false;
    bool open = false;
    HW_STREAM_OBJECT* Object() { return reinterpret_cast<HW_STREAM_OBJECT*>(object_memory.data()); }
    NTSTATUS Control(SRB_COMMAND command, const std::function<void(HW_STREAM_REQUEST_BLOCK&)>& fill,
                     HW_STREAM_REQUEST_BLOCK* result = nullptr);
    NTSTATUS Close();
    NTSTATUS SendFormat(SRB_COMMAND command, const void* format, ULONG size);
};

struct StreamAdapter::Impl {
    KernelDriver::Impl* driver = nullptr;
    PDEVICE_OBJECT pdo = nullptr;
    DRIVER_OBJECT class_driver{};
    DEVICE_OBJECT fdo{};
    std::vector<uint64_t> extension; // 8-byte aligned
    PORT_CONFIGURATION_INFORMATION config{};
    std::vector<uint64_t> descriptor;
    KSPIN_LOCK lock = 0;
    std::list<std::shared_ptr<Record>> outstanding;
    KTIMER tick;
    KDPC tick_dpc;
    std::mutex events_lock;
    std::list<std::unique_ptr<EventEntry>> events;
    uint64_t pool_mark = 0;
    bool started = false;
    std::atomic<int> next_id{1};

    const HW_INITIALIZATION_DATA& Init() const { return driver->init; }
    PHW_STREAM_DESCRIPTOR Descriptor() {
        return descriptor.empty() ? nullptr
                                  : reinterpret_cast<PHW_STREAM_DESCRIPTOR>(descriptor.data());
    }

    std::shared_ptr<Record> NewRecord(SRB_COMMAND command, PHW_STREAM_OBJECT stream) {
        auto r = std::make_shared<Record>();
        r->extension.assign(Init().PerRequestExtensionSize + 16, 0);
        r->srb.SizeOfThisPacket = sizeof(HW_STREAM_REQUEST_BLOCK);
        r->srb.Command = command;
        r->srb.Status = STATUS_PENDING;
        r->srb.StreamObject = stream;
        r->srb.HwDeviceExtension = extension.data();
        r->srb.SRBExtension = r->extension.data();
        KeInitializeEvent(&r->done, NotificationEvent, FALSE);
        return r;
    }
    void Track(const std::shared_ptr<Record>& r) {
        KIRQL irql;
        KeAcquireSpinLock(&lock, &irql);
        outstanding.push_back(r);
        KeReleaseSpinLock(&lock, irql);
    }
    // Hands `r` to the minidriver through `receive`, then starts counting its time-out.
    template <class F> void Receive(const std::shared_ptr<Record>& r, F receive) {
        Track(r);
        receive(&r->srb);
        KIRQL irql;
        KeAcquireSpinLock(&lock, &irql);
        r->counting = true;
        KeReleaseSpinLock(&lock, irql);
    }
    std::shared_ptr<Record> Untrack(PHW_STREAM_REQUEST_BLOCK srb) {
        KIRQL irql;
        KeAcquireSpinLock(&lock, &irql);
        std::shared_ptr<Record> found;
        for (auto it = outstanding.begin(); it != outstanding.end(); ++it) {
            if (&(*it)->srb == srb) {
                found = *it;
                outstanding.erase(it);
                break;
            }
        }
        KeReleaseSpinLock(&lock, irql);
        return found;
    }
    // Sends an adapter request and waits for its completion.
    NTSTATUS Run(const std::shared_ptr<Record>& r) {
        Receive(r, Init().HwReceivePacket);
        KeWaitForSingleObject(&r->done, Executive, KernelMode, FALSE, nullptr);
        return r->srb.Status;
    }
    NTSTATUS Simple(SRB_COMMAND command, const std::function<void(HW_STREAM_REQUEST_BLOCK&)>& fill,
                    HW_STREAM_REQUEST_BLOCK* result = nullptr) {
        auto r = NewRecord(command, nullptr);
        if (fill)
            fill(r->srb);
        NTSTATUS status = Run(r);
        if (result)
            *result = r->srb;
        return status;
    }
    void Complete(PHW_STREAM_REQUEST_BLOCK srb) {
        std::shared_ptr<Record> r = Untrack(srb);
        if (!r) {
            kernel_core::BugCheck("STREAM_CLASS", "a request completed twice or never sent");
        }
        r->completed = true;
        if (r->is_read) {
            ReadResult result;
            result.status = srb->Status;
            auto* header = reinterpret_cast<PKSSTREAM_HEADER>(r->header.data());
            result.data_used = header->DataUsed;
            result.presentation_time = header->PresentationTime.Time;
            result.duration = header->Duration;
            result.options = header->OptionsFlags;
            std::memcpy(&result.frame_info, r->header.data() + sizeof(KSSTREAM_HEADER),
                        sizeof(KS_FRAME_INFO));
            if (r->callback)
                r->callback(result);
            return;
        }
        KeSetEvent(&r->done, IO_NO_INCREMENT, FALSE);
    }
    void Signal(const GUID& set, ULONG id) {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(events_lock);
            for (const auto& e : events) {
                if (e->set == set && e->id == id && e->signalled)
                    calls.push_back(e->signalled);
            }
        }
        for (auto& c : calls)
            c();
    }

    static void Tick(PKDPC, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<Impl*>(context);
        std::vector<std::shared_ptr<Record>> expired;
        KeAcquireSpinLockAtDpcLevel(&self->lock);
        for (auto& r : self->outstanding) {
            if (r->counting && r->srb.TimeoutCounter > 0 && --r->srb.TimeoutCounter == 0)
                expired.push_back(r);
        }
        KeReleaseSpinLockFromDpcLevel(&self->lock);
        for (auto& r : expired) {
            if (!r->completed && self->Init().HwRequestTimeoutHandler)
                self->Init().HwRequestTimeoutHandler(&r->srb);
        }
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
};

NTSTATUS StreamPin::Impl::Control(SRB_COMMAND command,
                                  const std::function<void(HW_STREAM_REQUEST_BLOCK&)>& fill,
                                  HW_STREAM_REQUEST_BLOCK* result) {
    auto r = adapter->NewRecord(command, Object());
    r->srb.Flags = SRB_HW_FLAGS_STREAM_REQUEST;
    if (fill)
        fill(r->srb);
    if (!Object()->ReceiveControlPacket)
        kernel_core::BugCheck("STREAM_CLASS", "an open stream without a control routine");
    adapter->Receive(r, Object()->ReceiveControlPacket);
    KeWaitForSingleObject(&r->done, Executive, KernelMode, FALSE, nullptr);
    if (result)
        *result = r->srb;
    return r->srb.Status;
}

NTSTATUS StreamAdapter::Impl::Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    Impl* self = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_objects_lock);
        for (auto& [ext, adapter] : g_adapters) {
            if (&adapter->fdo == device)
                self = adapter;
        }
    }
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (!self) {
        irp->IoStatus.Status = STATUS_NO_SUCH_DEVICE;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_NO_SUCH_DEVICE;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (stack->MajorFunction == IRP_MJ_POWER) {
        if (stack->MinorFunction == IRP_MN_SET_POWER &&
            stack->Parameters.Power.Type == DevicePowerState) {
            DEVICE_POWER_STATE state = stack->Parameters.Power.State.DeviceState;
            status = self->Simple(SRB_CHANGE_POWER_STATE, [&](HW_STREAM_REQUEST_BLOCK& srb) {
                srb.CommandData.DeviceState = state;
                srb.Irp = irp;
            });
        }
    } else if (stack->MajorFunction == IRP_MJ_PNP) {
        status = self->Simple(SRB_UNKNOWN_DEVICE_COMMAND,
                              [&](HW_STREAM_REQUEST_BLOCK& srb) { srb.Irp = irp; });
        if (status == STATUS_NOT_IMPLEMENTED || status == STATUS_NOT_SUPPORTED) {
            IoSkipCurrentIrpStackLocation(irp);
            return IoCallDriver(self->pdo, irp);
        }
    } else {
        status = STATUS_NOT_SUPPORTED;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// --- driver ---------------------------------------------------------------------------------

KernelDriver::KernelDriver(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KernelDriver::~KernelDriver() {
    if (impl_->object.DriverUnload)
        impl_->object.DriverUnload(&impl_->object);
    if (impl_->library)
        dlclose(impl_->library);
}

std::unique_ptr<KernelDriver> KernelDriver::FromEntry(PDRIVER_INITIALIZE entry, std::string* error,
                                                      const std::string& service) {
    auto impl = std::make_unique<Impl>();
    impl->object.HostContext = impl.get();
    impl->object.DriverExtension =
        reinterpret_cast<decltype(impl->object.DriverExtension)>(&impl->extension);
    impl->path_text = Utf16("\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service);
    impl->registry_path.Buffer = impl->path_text.data();
    impl->registry_path.Length = static_cast<USHORT>(impl->path_text.size() * 2);
    impl->registry_path.MaximumLength = impl->registry_path.Length;
    NTSTATUS status = entry(&impl->object, &impl->registry_path);
    if (!NT_SUCCESS(status)) {
        if (error)
            *error = "DriverEntry failed with status " + std::to_string(status);
        return nullptr;
    }
    return std::unique_ptr<KernelDriver>(new KernelDriver(std::move(impl)));
}

std::unique_ptr<KernelDriver> KernelDriver::Load(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(library, "DriverEntry"));
    if (!entry) {
        if (error)
            *error = "no DriverEntry in " + path;
        dlclose(library);
        return nullptr;
    }
    std::string service = path.substr(path.find_last_of('/') + 1);
    service = service.substr(0, service.find('.'));
    if (service.rfind("lib", 0) == 0)
        service = service.substr(3);
    auto driver = FromEntry(entry, error, service);
    if (!driver) {
        dlclose(library);
        return nullptr;
    }
    driver->impl_->library = library;
    return driver;
}

PDRIVER_OBJECT KernelDriver::Object() {
    return &impl_->object;
}

std::u16string KernelDriver::RegistryPath() const {
    return impl_->path_text;
}

const HW_INITIALIZATION_DATA* KernelDriver::Registration() const {
    return impl_->registered ? &impl_->init : nullptr;
}

// --- adapter --------------------------------------------------------------------------------

StreamAdapter::StreamAdapter(KernelDriver& driver, PDEVICE_OBJECT pdo) : impl_(new Impl) {
    impl_->driver = static_cast<KernelDriver::Impl*>(driver.Object()->HostContext);
    impl_->pdo = pdo;
    impl_->class_driver.MajorFunction[IRP_MJ_POWER] = Impl::Dispatch;
    impl_->class_driver.MajorFunction[IRP_MJ_PNP] = Impl::Dispatch;
    impl_->fdo.DriverObject = &impl_->class_driver;
    impl_->fdo.StackSize = static_cast<CHAR>(pdo->StackSize + 1);
    impl_->fdo.LowerDevice = pdo;
    impl_->fdo.DriverKeyPath = pdo->DriverKeyPath;
    impl_->fdo.DeviceKeyPath = pdo->DeviceKeyPath;
    KeInitializeTimerEx(&impl_->tick, NotificationTimer);
    KeInitializeDpc(&impl_->tick_dpc, Impl::Tick, impl_.get());
}

StreamAdapter::~StreamAdapter() {
    if (impl_->started)
        Remove();
    KeCancelTimer(&impl_->tick);
    WaitUntilIdle();
    std::lock_guard<std::mutex> guard(g_objects_lock);
    g_adapters.erase(impl_->extension.data());
}

NTSTATUS StreamAdapter::Start() {
    Impl& a = *impl_;
    if (!a.driver || !a.driver->registered)
        return STATUS_UNSUCCESSFUL;
    a.pool_mark = PoolMark();
    a.extension.assign((a.Init().DeviceExtensionSize + 7) / 8 + 1, 0);
    a.fdo.DeviceExtension = a.extension.data();
    {
        std::lock_guard<std::mutex> guard(g_objects_lock);
        g_adapters[a.extension.data()] = &a;
    }
    a.pdo->AttachedDevice = &a.fdo;

    a.config.SizeOfThisPacket = sizeof(PORT_CONFIGURATION_INFORMATION);
    a.config.HwDeviceExtension = a.extension.data();
    a.config.ClassDeviceObject = &a.fdo;
    a.config.PhysicalDeviceObject = a.pdo;
    a.config.RealPhysicalDeviceObject = a.pdo;
    LARGE_INTEGER second;
    second.QuadPart = -10'000'000;
    KeSetTimerEx(&a.tick, second, 1000, &a.tick_dpc);

    NTSTATUS status = a.Simple(SRB_INITIALIZE_DEVICE, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.CommandData.ConfigInfo = &a.config;
    });
    if (!NT_SUCCESS(status)) {
        KeCancelTimer(&a.tick);
        a.pdo->AttachedDevice = nullptr;
        return status;
    }
    ULONG size = std::max<ULONG>(a.config.StreamDescriptorSize, sizeof(HW_STREAM_HEADER));
    a.descriptor.assign(size / 8 + 1, 0);
    status = a.Simple(SRB_GET_STREAM_INFO, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.CommandData.StreamBuffer = a.Descriptor();
        srb.NumberOfBytesToTransfer = size;
    });
    if (NT_SUCCESS(status))
        status = a.Simple(SRB_INITIALIZATION_COMPLETE, nullptr);
    a.started = true;
    return status;
}

NTSTATUS StreamAdapter::Remove(bool surprise) {
    Impl& a = *impl_;
    if (!a.started)
        return STATUS_SUCCESS;
    if (surprise)
        a.Simple(SRB_SURPRISE_REMOVAL, nullptr);
    // Pins a client left open are closed first; they stay closed afterwards.
    std::vector<StreamPin::Impl*> open_pins;
    {
        std::lock_guard<std::mutex> guard(g_objects_lock);
        for (auto& [object, pin] : g_pins) {
            if (pin->adapter == &a)
                open_pins.push_back(pin);
        }
    }
    for (StreamPin::Impl* pin : open_pins)
        pin->Close();
    NTSTATUS status = a.Simple(SRB_UNINITIALIZE_DEVICE, nullptr);
    a.started = false;
    KeCancelTimer(&a.tick);
    PHW_EVENT_ROUTINE routine =
        a.Descriptor() ? a.Descriptor()->StreamHeader.DeviceEventRoutine : nullptr;
    {
        std::lock_guard<std::mutex> guard(a.events_lock);
        for (auto& e : a.events) {
            if (routine) {
                HW_EVENT_DESCRIPTOR d{};
                d.Enable = FALSE;
                d.EventEntry = &e->entry;
                d.DeviceExtension = a.extension.data();
                routine(&d);
            }
        }
        a.events.clear();
    }
    WaitUntilIdle();
    a.pdo->AttachedDevice = nullptr;
    ReportPoolLeaks(PoolBlocksSince(a.pool_mark));
    return status;
}

const HW_STREAM_HEADER* StreamAdapter::StreamHeader() const {
    return impl_->descriptor.empty() ? nullptr : &impl_->Descriptor()->StreamHeader;
}

const HW_STREAM_INFORMATION* StreamAdapter::StreamInfo(ULONG pin) const {
    const HW_STREAM_HEADER* header = StreamHeader();
    if (!header || pin >= header->NumberOfStreams)
        return nullptr;
    return &impl_->Descriptor()->StreamInfo[pin];
}

PDEVICE_OBJECT StreamAdapter::Fdo() {
    return &impl_->fdo;
}

PVOID StreamAdapter::DeviceExtension() {
    return impl_->extension.data();
}

NTSTATUS StreamAdapter::DeviceProperty(bool set, const GUID& property_set, ULONG id, void* property,
                                       ULONG property_size, void* data, ULONG data_size,
                                       ULONG* returned, const CallerMemory* memory) {
    Impl& a = *impl_;
    const HW_STREAM_HEADER* header = StreamHeader();
    if (returned)
        *returned = 0;
    if (!header)
        return STATUS_DEVICE_NOT_CONNECTED;
    int index = -1;
    NTSTATUS status = CheckProperty(header->DevicePropertiesArray, header->NumDevPropArrayEntries,
                                    set, property_set, id, property_size, data_size, &index);
    if (!NT_SUCCESS(status))
        return status;
    auto r = a.NewRecord(set ? SRB_SET_DEVICE_PROPERTY : SRB_GET_DEVICE_PROPERTY, nullptr);
    r->property = STREAM_PROPERTY_DESCRIPTOR{static_cast<PKSPROPERTY>(property),
                                             static_cast<ULONG>(index),
                                             data,
                                             property_size,
                                             data_size,
                                             memory};
    r->srb.CommandData.PropertyInfo = &r->property;
    status = a.Run(r);
    if (returned)
        *returned = r->srb.ActualBytesTransferred;
    return status;
}

NTSTATUS StreamAdapter::DataIntersection(ULONG pin, const void* range, void* buffer, ULONG size,
                                         ULONG* returned) {
    Impl& a = *impl_;
    auto r = a.NewRecord(SRB_GET_DATA_INTERSECTION, nullptr);
    r->intersect = STREAM_DATA_INTERSECT_INFO{
        pin, static_cast<PKSDATARANGE>(const_cast<void*>(range)), buffer, size};
    r->srb.CommandData.IntersectInfo = &r->intersect;
    NTSTATUS status = a.Run(r);
    if (returned)
        *returned = r->srb.ActualBytesTransferred;
    return status;
}

NTSTATUS StreamAdapter::EnableDeviceEvent(const GUID& event_set, ULONG id,
                                          std::function<void()> signalled) {
    Impl& a = *impl_;
    const HW_STREAM_HEADER* header = StreamHeader();
    if (!header)
        return STATUS_DEVICE_NOT_CONNECTED;
    for (ULONG s = 0; s < header->NumDevEventArrayEntries; ++s) {
        const KSEVENT_SET& set = header->DeviceEventsArray[s];
        if (!set.Set || !(*set.Set == event_set))
            continue;
        for (ULONG i = 0; i < set.EventsCount; ++i) {
            if (set.EventItem[i].EventId != id)
                continue;
            auto e = std::make_unique<EventEntry>();
            e->entry.EventSet = &set;
            e->entry.EventItem = &set.EventItem[i];
            e->entry.Object = a.extension.data();
            e->set = event_set;
            e->id = id;
            e->signalled = std::move(signalled);
            if (header->DeviceEventRoutine) {
                HW_EVENT_DESCRIPTOR d{};
                d.Enable = TRUE;
                d.EventEntry = &e->entry;
                d.DeviceExtension = a.extension.data();
                d.EnableEventSetIndex = s;
                NTSTATUS status = header->DeviceEventRoutine(&d);
                if (!NT_SUCCESS(status))
                    return status;
            }
            std::lock_guard<std::mutex> guard(a.events_lock);
            a.events.push_back(std::move(e));
            return STATUS_SUCCESS;
        }
    }
    return STATUS_NOT_FOUND;
}

NTSTATUS StreamAdapter::SetPowerState(DEVICE_POWER_STATE state) {
    struct Wait {
        KEVENT done;
        NTSTATUS status;
    } wait;
    KeInitializeEvent(&wait.done, NotificationEvent, FALSE);
    POWER_STATE power;
    power.DeviceState = state;
    NTSTATUS status = PoRequestPowerIrp(
        impl_->pdo, IRP_MN_SET_POWER, power,
        [](PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK io) {
            auto* w = static_cast<Wait*>(context);
            w->status = io->Status;
            KeSetEvent(&w->done, IO_NO_INCREMENT, FALSE);
        },
        &wait, nullptr);
    if (status != STATUS_PENDING)
        return status;
    KeWaitForSingleObject(&wait.done, Executive, KernelMode, FALSE, nullptr);
    return wait.status;
}

NTSTATUS StreamAdapter::NotifyIdle(bool idle) {
    return impl_->Simple(SRB_NOTIFY_IDLE_STATE, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.CommandData.IdleState = idle ? TRUE : FALSE;
    });
}

NTSTATUS StreamAdapter::SendCommand(SRB_COMMAND command) {
    return impl_->Simple(command, nullptr);
}

std::unique_ptr<StreamPin> StreamAdapter::OpenPin(ULONG pin, const void* format, ULONG size,
                                                  bool master_clock, NTSTATUS* status) {
    Impl& a = *impl_;
    auto p = std::make_unique<StreamPin::Impl>();
    p->adapter = &a;
    p->number = pin;
    p->object_memory.assign(sizeof(HW_STREAM_OBJECT) + a.Init().PerStreamExtensionSize + 16, 0);
    HW_STREAM_OBJECT* object = p->Object();
    object->SizeOfThisPacket = sizeof(HW_STREAM_OBJECT);
    object->StreamNumber = pin;
    object->HwStreamExtension = p->object_memory.data() + sizeof(HW_STREAM_OBJECT);
    object->HwDeviceExtension = a.extension.data();
    p->format.assign(static_cast<const uint8_t*>(format),
                     static_cast<const uint8_t*>(format) + size);
    NTSTATUS result = a.Simple(SRB_OPEN_STREAM, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.StreamObject = object;
        srb.CommandData.OpenFormat = reinterpret_cast<PKSDATAFORMAT>(p->format.data());
    });
    if (status)
        *status = result;
    if (!NT_SUCCESS(result))
        return nullptr;
    p->open = true;
    {
        std::lock_guard<std::mutex> guard(g_objects_lock);
        g_pins[object] = p.get();
    }
    if (master_clock) {
        p->has_clock = true;
        p->clock.base = static_cast<LONGLONG>(KeQueryInterruptTime());
        Clock* clock = &p->clock;
        p->Control(SRB_INDICATE_MASTER_CLOCK, [&](HW_STREAM_REQUEST_BLOCK& srb) {
            srb.CommandData.MasterClockHandle = clock;
        });
    }
    return std::unique_ptr<StreamPin>(new StreamPin(std::move(p)));
}

// --- pin ------------------------------------------------------------------------------------

StreamPin::StreamPin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

StreamPin::~StreamPin() {
    Close();
}

PHW_STREAM_OBJECT StreamPin::Object() {
    return impl_->Object();
}

NTSTATUS StreamPin::SetState(KSSTATE state) {
    if (!impl_->open)
        return STATUS_DEVICE_NOT_CONNECTED;
    return impl_->Control(SRB_SET_STREAM_STATE, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.CommandData.StreamState = state;
    });
}

NTSTATUS StreamPin::GetState(KSSTATE* state) {
    if (!impl_->open)
        return STATUS_DEVICE_NOT_CONNECTED;
    HW_STREAM_REQUEST_BLOCK result;
    NTSTATUS status = impl_->Control(SRB_GET_STREAM_STATE, nullptr, &result);
    *state = result.CommandData.StreamState;
    return status;
}

NTSTATUS StreamPin::ProposeFormat(const void* format, ULONG size) {
    return impl_->SendFormat(SRB_PROPOSE_DATA_FORMAT, format, size);
}

NTSTATUS StreamPin::SetFormat(const void* format, ULONG size) {
    return impl_->SendFormat(SRB_SET_DATA_FORMAT, format, size);
}

NTSTATUS StreamPin::Impl::SendFormat(SRB_COMMAND command, const void* format, ULONG size) {
    if (!open)
        return STATUS_DEVICE_NOT_CONNECTED;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(format),
                              static_cast<const uint8_t*>(format) + size);
    return Control(command, [&](HW_STREAM_REQUEST_BLOCK& srb) {
        srb.CommandData.OpenFormat = reinterpret_cast<PKSDATAFORMAT>(copy.data());
    });
}

NTSTATUS StreamPin::Property(bool set, const GUID& property_set, ULONG id, void* property,
                             ULONG property_size, void* data, ULONG data_size, ULONG* returned,
                             const CallerMemory* memory) {
    const HW_STREAM_INFORMATION* info =
        impl_->adapter->Descriptor() ? &impl_->adapter->Descriptor()->StreamInfo[impl_->number]
                                     : nullptr;
    if (returned)
        *returned = 0;
    if (!info || !impl_->open)
        return STATUS_DEVICE_NOT_CONNECTED;
    int index = -1;
    NTSTATUS status = CheckProperty(info->StreamPropertiesArray, info->NumStreamPropArrayEntries,
                                    set, property_set, id, property_size, data_size, &index);
    if (!NT_SUCCESS(status))
        return status;
    STREAM_PROPERTY_DESCRIPTOR descriptor{static_cast<PKSPROPERTY>(property),
                                          static_cast<ULONG>(index),
                                          data,
                                          property_size,
                                          data_size,
                                          memory};
    HW_STREAM_REQUEST_BLOCK result;
    status = impl_->Control(
        set ? SRB_SET_STREAM_PROPERTY : SRB_GET_STREAM_PROPERTY,
        [&](HW_STREAM_REQUEST_BLOCK& srb) { srb.CommandData.PropertyInfo = &descriptor; }, &result);
    if (returned)
        *returned = result.ActualBytesTransferred;
    return status;
}

int StreamPin::QueueRead(void* buffer, ULONG size, std::function<void(const ReadResult&)> done) {
    if (!impl_->open) {
        ReadResult closed;
        closed.status = STATUS_DEVICE_NOT_CONNECTED;
        if (done)
            done(closed);
        return 0;
    }
    StreamAdapter::Impl& a = *impl_->adapter;
    auto r = a.NewRecord(SRB_READ_DATA, impl_->Object());
    r->is_read = true;
    r->id = a.next_id++;
    r->callback = std::move(done);
    r->header.assign(sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO), 0);
    auto* header = reinterpret_cast<PKSSTREAM_HEADER>(r->header.data());
    header->Size = static_cast<ULONG>(r->header.size());
    header->Data = buffer;
    header->FrameExtent = size;
    KS_FRAME_INFO info{};
    info.ExtendedHeaderSize = sizeof(KS_FRAME_INFO);
    std::memcpy(r->header.data() + sizeof(KSSTREAM_HEADER), &info, sizeof info);
    r->srb.Flags = SRB_HW_FLAGS_DATA_TRANSFER | SRB_HW_FLAGS_STREAM_REQUEST;
    r->srb.CommandData.DataBufferArray = header;
    r->srb.NumberOfBuffers = 1;
    r->srb.NumberOfBytesToTransfer = size;
    r->srb.TimeoutOriginal = r->srb.TimeoutCounter = kDefaultReadTimeout;
    int id = r->id;
    a.Receive(r, impl_->Object()->ReceiveDataPacket);
    return id;
}

bool StreamPin::CancelRead(int id) {
    if (!impl_->open)
        return false;
    StreamAdapter::Impl& a = *impl_->adapter;
    std::shared_ptr<Record> found;
    KIRQL irql;
    KeAcquireSpinLock(&a.lock, &irql);
    for (auto& r : a.outstanding) {
        if (r->is_read && r->id == id && !r->completed)
            found = r;
    }
    KeReleaseSpinLock(&a.lock, irql);
    if (!found || !a.Init().HwCancelPacket)
        return false;
    // The stream class cancels at DISPATCH_LEVEL.
    KeRaiseIrql(DISPATCH_LEVEL, &irql);
    a.Init().HwCancelPacket(&found->srb);
    KeLowerIrql(irql);
    return true;
}

int StreamPin::PendingReads() const {
    if (!impl_->open)
        return 0;
    StreamAdapter::Impl& a = *impl_->adapter;
    int count = 0;
    KIRQL irql;
    KeAcquireSpinLock(&a.lock, &irql);
    for (auto& r : a.outstanding)
        count += r->is_read && r->srb.StreamObject == impl_->Object();
    KeReleaseSpinLock(&a.lock, irql);
    return count;
}

ULONG StreamPin::ReadTimeout(int id) const {
    if (!impl_->open)
        return 0;
    StreamAdapter::Impl& a = *impl_->adapter;
    ULONG timeout = 0;
    KIRQL irql;
    KeAcquireSpinLock(&a.lock, &irql);
    for (auto& r : a.outstanding) {
        if (r->is_read && r->id == id && !r->completed)
            timeout = r->srb.TimeoutOriginal;
    }
    KeReleaseSpinLock(&a.lock, irql);
    return timeout;
}

void StreamPin::MoveClock(LONGLONG delta) {
    impl_->clock.base -= delta;
}

NTSTATUS StreamPin::Close() {
    return impl_->Close();
}

NTSTATUS StreamPin::Impl::Close() {
    if (!open)
        return STATUS_SUCCESS;
    open = false;
    HW_STREAM_OBJECT* object = Object();
    NTSTATUS status = adapter->Simple(
        SRB_CLOSE_STREAM, [&](HW_STREAM_REQUEST_BLOCK& srb) { srb.StreamObject = object; });
    std::lock_guard<std::mutex> guard(g_objects_lock);
    g_pins.erase(object);
    return status;
}

} // namespace kernel_host

using kernel_host::StreamAdapter;

namespace {

StreamAdapter::Impl* AdapterOf(PVOID device_extension) {
    std::lock_guard<std::mutex> guard(g_objects_lock);
    auto it = g_adapters.find(device_extension);
    if (it == g_adapters.end())
        kernel_core::BugCheck("STREAM_CLASS", "a notification for an unknown device");
    return it->second;
}

enum class Notice { Complete, SignalById, SignalEntry, Other };

// What follows the notification's fixed arguments: the request, (set, id), or an event entry.
void Notify(StreamAdapter::Impl* adapter, Notice notice, va_list args) {
    switch (notice) {
    case Notice::Complete:
        adapter->Complete(va_arg(args, PHW_STREAM_REQUEST_BLOCK));
        break;
    case Notice::SignalById: {
        const GUID* set = va_arg(args, const GUID*);
        ULONG id = va_arg(args, ULONG);
        adapter->Signal(*set, id);
        break;
    }
    case Notice::SignalEntry: {
        auto* entry = va_arg(args, PKSEVENT_ENTRY);
        if (entry && entry->EventSet && entry->EventItem)
            adapter->Signal(*entry->EventSet->Set, entry->EventItem->EventId);
        break;
    }
    case Notice::Other:
        break;
    }
}

} // namespace

extern "C" {

NTSTATUS StreamClassRegisterAdapter(PVOID driver_object, PVOID, PHW_INITIALIZATION_DATA data) {
    auto* driver = static_cast<PDRIVER_OBJECT>(driver_object);
    auto* impl = static_cast<kernel_host::KernelDriver::Impl*>(driver->HostContext);
    if (!impl || !data || !data->HwReceivePacket)
        return STATUS_INVALID_PARAMETER;
    // The size is the 32-bit system's (0x3C); the record here is the host's own.
    if (data->HwInitializationDataSize < 0x3C)
        return STATUS_INVALID_PARAMETER;
    impl->init = *data;
    impl->registered = true;
    return STATUS_SUCCESS;
}

void StreamClassDeviceNotification(STREAM_MINIDRIVER_DEVICE_NOTIFICATION_TYPE type,
                                   PVOID device_extension, ...) {
    va_list args;
    va_start(args, device_extension);
    Notify(AdapterOf(device_extension),
           type == DeviceRequestComplete        ? Notice::Complete
           : type == SignalMultipleDeviceEvents ? Notice::SignalById
           : type == SignalDeviceEvent          ? Notice::SignalEntry
                                                : Notice::Other,
           args);
    va_end(args);
}

void StreamClassStreamNotification(STREAM_MINIDRIVER_STREAM_NOTIFICATION_TYPE type,
                                   PHW_STREAM_OBJECT stream, ...) {
    va_list args;
    va_start(args, stream);
    Notify(AdapterOf(stream ? stream->HwDeviceExtension : nullptr),
           type == StreamRequestComplete        ? Notice::Complete
           : type == SignalMultipleStreamEvents ? Notice::SignalById
                                                : Notice::Other,
           args);
    va_end(args);
}

void StreamClassQueryMasterClockSync(HANDLE clock, PHW_TIME_CONTEXT context) {
    auto* c = static_cast<Clock*>(clock);
    ULONGLONG now = KeQueryInterruptTime();
    context->SystemTime = now;
    context->Time = c ? now - static_cast<ULONGLONG>(c->base) : 0;
}

} // extern "C"
