// The library as a COM server, driven only through its exports: the class object, the
// factory, the counts that decide unloading, and the identity, count and agility of both
// objects.
#include "shell_module.h"
#include "weak_reference.h"

#include <gtest/gtest.h>
#include <ocidl.h>
#include <shlobj.h>

#include <thread>
#include <vector>

using namespace vorn::shell;
using namespace vorn::shell::testing;

namespace {

// A non-null sentinel placed in out-parameters before a call, so a check can tell whether the call
// wrote null, wrote something else, or left the pointer alone.
void* const untouched = reinterpret_cast<void*>(0x5EED);
// Held as a named IID so its address can sit in the same pointer lists as the IID_ constants.
const IID inspectable = __uuidof(IInspectable);

class ComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(apartment.result()));
    ASSERT_TRUE(module.loaded()) << "vorn_shell.dll did not load from " << ::testing::PrintToString(vorn::test::program_folder());
    // Starting from S_OK means any later S_FALSE comes from objects or locks that this test itself
    // created.
    ASSERT_EQ(module.can_unload_now(), S_OK);
  }

  // Converts with As, so a failed conversion gives an empty pointer; the callers that depend on it
  // assert that it is non-null.
  ComPtr<IUnknown> object_named(bool command) {
    ComPtr<IUnknown> object;
    if (command) {
      module.command().As(&object);
    } else {
      module.factory().As(&object);
    }
    return object;
  }

  ComApartment apartment;
  ShellModule module;
};

// Each refusal must write null over the sentinel and create nothing, so the library stays
// unloadable after every case.
TEST_F(ComServer, ClassObjectRefusesBadRequestsAndMakesNothing) {
  const CLSID other_class = CLSID_ShellLink;
  struct Case {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
  };
  // The command's own interface is refused because the class object handed out here is the
  // factory, not the command.
  const Case cases[] = {
      {"no class", nullptr, &IID_IClassFactory, E_INVALIDARG},
      {"no interface", &command_class, nullptr, E_INVALIDARG},
      {"another class", &other_class, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"the command's own interface", &command_class, &IID_IExplorerCommand, E_NOINTERFACE},
      {"an interface neither object has", &command_class, &IID_IDispatch, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = untouched;
    EXPECT_EQ(module.get_class_object(c.clsid, c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module.can_unload_now(), S_OK);
  }
  // A null out-pointer leaves nowhere to write null, so only the returned code is checked.
  EXPECT_EQ(module.get_class_object(&command_class, &IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

// For each interface, two requests must give two distinct factories at count 1, and the library
// may unload only after both are released, so each factory alone holds it.
TEST_F(ComServer, ClassObjectIsANewFactoryHeldOnlyByTheCaller) {
  for (const IID* iid : {&IID_IClassFactory, &IID_IUnknown, &inspectable, &IID_IAgileObject}) {
    SCOPED_TRACE(::testing::PrintToString(*iid));
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(module.get_class_object(&command_class, iid, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(module.get_class_object(&command_class, iid, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_NE(identity_of(first), identity_of(second));
    EXPECT_EQ(reference_count(first), 1u);
    EXPECT_EQ(module.can_unload_now(), S_FALSE);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(module.can_unload_now(), S_FALSE);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(module.can_unload_now(), S_OK);
  }
}

TEST_F(ComServer, LockServerHoldsTheLibraryAndNeverCountsBelowZero) {
  auto factory = module.factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // Releasing the factory drops the object, so the S_FALSE that follows comes from the locks
  // alone.
  factory.Reset();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);

  factory = module.factory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);

  factory = module.factory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);  // one more than was taken
  factory.Reset();
  // The count traced: 2 after the two locks, 1 after the first unlock, then 0 after this pair,
  // with the extra unlock held at zero instead of reaching -1.
  EXPECT_EQ(module.can_unload_now(), S_OK);

  // Had the extra unlock gone below zero, this lock would only bring the count back to zero.
  factory = module.factory();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);
  // The temporary factory is released at the end of this statement, before the check.
  module.factory()->LockServer(FALSE);
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

// Takes 2000 locks, then 8 threads unlock 1000 times each, 8000 unlocks in all, so the count must
// stop at 0 under contention; the single lock afterwards must then give exactly 1, which the
// S_FALSE and S_OK pair confirms.
TEST_F(ComServer, UnlocksRacingEachOtherStopAtZero) {
  auto factory = module.factory();
  ASSERT_TRUE(factory);
  constexpr int locks = 2'000;
  for (int i = 0; i < locks; ++i) factory->LockServer(TRUE);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < locks / 2; ++i) factory->LockServer(FALSE);
    });
  }
  for (auto& thread : threads) thread.join();
  factory->LockServer(TRUE);
  factory.Reset();
  EXPECT_EQ(module.can_unload_now(), S_FALSE);
  module.factory()->LockServer(FALSE);
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

TEST_F(ComServer, CreateInstanceRefusesWhatTheCommandIsNotAskedAs) {
  auto factory = module.factory();
  ASSERT_TRUE(factory);
  // Used only as a non-null outer pointer to ask for aggregation.
  ComPtr<IUnknown> outer = object_named(false);
  struct Case {
    const char* name;
    IUnknown* outer;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"aggregation", outer.Get(), &IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"aggregation for another interface", outer.Get(), &IID_IExplorerCommand, CLASS_E_NOAGGREGATION},
      {"no interface", nullptr, nullptr, E_NOINTERFACE},
      {"the factory's interface", nullptr, &IID_IClassFactory, E_NOINTERFACE},
      // The object answers these once it exists, but they are not ways to make one.
      {"inspectable", nullptr, &inspectable, E_NOINTERFACE},
      {"agile", nullptr, &IID_IAgileObject, E_NOINTERFACE},
      {"marshal", nullptr, &IID_IMarshal, E_NOINTERFACE},
      {"something else", nullptr, &IID_IContextMenu, E_NOINTERFACE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = untouched;
    // raw_create_instance takes IID pointers, which lets the cases pass a null IID.
    EXPECT_EQ(raw_create_instance(factory.Get(), c.outer, c.iid, &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(raw_create_instance(factory.Get(), nullptr, &IID_IUnknown, nullptr), E_POINTER);
  factory.Reset();
  outer.Reset();
  EXPECT_EQ(module.can_unload_now(), S_OK) << "a refused request left an object behind";
}

// Unlike the class object, CreateInstance yields commands; each call must give a distinct object
// at count 1.
TEST_F(ComServer, CreateInstanceMakesANewCommandHeldOnlyByTheCaller) {
  auto factory = module.factory();
  ASSERT_TRUE(factory);
  for (const IID* iid : {&IID_IUnknown, &IID_IExplorerCommand, &IID_IObjectWithSite}) {
    SCOPED_TRACE(::testing::PrintToString(*iid));
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, *iid, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, *iid, reinterpret_cast<void**>(&second)), S_OK);
    EXPECT_NE(identity_of(first), identity_of(second));
    EXPECT_EQ(reference_count(first), 1u);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
  }
  // Taken before the factory is released, so the S_FALSE that follows cannot come from the
  // factory.
  auto command = module.command();
  factory.Reset();
  EXPECT_EQ(module.can_unload_now(), S_FALSE) << "a command object alone must keep the library";
  command.Reset();
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

// The interfaces that QueryInterface must answer and must refuse for one kind of object; both
// lists drive the identity, refusal and count tests.
struct ObjectKind {
  const char* name;
  bool command;
  std::vector<const IID*> answered;
  std::vector<const IID*> refused;
};

// The weak IIDs are bound to references so their addresses can go into the lists.
// IID_IClassFactory is refused by the command and answered by the factory, and
// IID_IExplorerCommand the other way round.
std::vector<ObjectKind> object_kinds() {
  static const IID& weak_source = __uuidof(IWeakReferenceSource);
  static const IID& weak_reference = __uuidof(IWeakReference);
  return {
      {"command",
       true,
       {&IID_IUnknown, &inspectable, &IID_IAgileObject, &IID_IExplorerCommand, &IID_IObjectWithSite, &IID_IMarshal,
        &weak_source},
       {&IID_IClassFactory, &IID_IDispatch, &IID_IContextMenu, &IID_IShellExtInit, &IID_IPersist, &weak_reference,
        &IID_IExplorerCommandState}},
      {"factory",
       false,
       {&IID_IUnknown, &inspectable, &IID_IAgileObject, &IID_IClassFactory, &IID_IMarshal, &weak_source},
       {&IID_IExplorerCommand, &IID_IObjectWithSite, &IID_IClassFactory2, &IID_IDispatch, &weak_reference}},
  };
}

// For each kind, every answered interface must add exactly one to the identity's count, report the
// same identity, and reach every other answered interface.
TEST_F(ComServer, EveryInterfaceLeadsToOneIdentityAndOneCount) {
  for (const auto& kind : object_kinds()) {
    SCOPED_TRACE(kind.name);
    auto object = object_named(kind.command);
    ASSERT_TRUE(object);
    IUnknown* const identity = identity_of(object.Get());
    std::vector<ComPtr<IUnknown>> faces;
    for (const IID* iid : kind.answered) {
      SCOPED_TRACE(::testing::PrintToString(*iid));
      const ULONG before = reference_count(identity);
      ComPtr<IUnknown> face;
      ASSERT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(face.GetAddressOf())), S_OK);
      EXPECT_EQ(reference_count(identity), before + 1) << "the answer must hold the object";
      EXPECT_EQ(identity_of(face.Get()), identity);
      faces.push_back(face);
    }
    // Every interface can reach every other.
    for (const auto& face : faces) {
      for (const IID* iid : kind.answered) {
        ComPtr<IUnknown> again;
        EXPECT_EQ(face->QueryInterface(*iid, reinterpret_cast<void**>(again.GetAddressOf())), S_OK);
      }
    }
    // An AddRef through one interface shows in the count of every other. The marshaler's
    // companion is the exception: it keeps a count of its own and holds the object once.
    const ULONG held = reference_count(identity);
    faces.front()->AddRef();
    for (std::size_t i = 0; i < faces.size(); ++i) {
      // faces was filled in the order of kind.answered, so index i pairs each face with its IID.
      if (kind.answered[i] != &IID_IMarshal) {
        EXPECT_EQ(reference_count(faces[i].Get()), held + 1);
      }
    }
    faces.front()->Release();
  }
  // Every face and object is released at the end of its loop pass, so nothing may remain.
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

TEST_F(ComServer, UnsupportedInterfacesAndNullArgumentsAreRefused) {
  for (const auto& kind : object_kinds()) {
    SCOPED_TRACE(kind.name);
    auto object = object_named(kind.command);
    ASSERT_TRUE(object);
    const ULONG held = reference_count(object.Get());
    for (const IID* iid : kind.refused) {
      SCOPED_TRACE(::testing::PrintToString(*iid));
      void* out = untouched;
      EXPECT_EQ(object->QueryInterface(*iid, &out), E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
    }
    // Through every interface of the object, also those the layer answers.
    for (const IID* iid : kind.answered) {
      SCOPED_TRACE(::testing::PrintToString(*iid));
      ComPtr<IUnknown> face;
      ASSERT_EQ(object->QueryInterface(*iid, reinterpret_cast<void**>(face.GetAddressOf())), S_OK);
      void* out = untouched;
      // A null IID must be refused without writing to the out-pointer, so the sentinel must
      // survive.
      EXPECT_EQ(raw_query_interface(face.Get(), nullptr, &out), E_POINTER);
      EXPECT_EQ(out, untouched);
      EXPECT_EQ(raw_query_interface(face.Get(), &IID_IUnknown, nullptr), E_POINTER);
    }
    // Refused queries must leave the count as it was; each answered face is released within its
    // own pass.
    EXPECT_EQ(reference_count(object.Get()), held);
  }
}

// The starting values 7, the sentinel and FullTrust are all non-empty, so the checks prove that
// each member wrote 0, null and BaseTrust.
TEST_F(ComServer, InspectableMembersAnswerEmptyAndRefuseNullPointers) {
  for (const bool command : {true, false}) {
    SCOPED_TRACE(command ? "command" : "factory");
    ComPtr<IInspectable> object;
    ASSERT_EQ(object_named(command).As(&object), S_OK);
    ULONG count = 7;
    IID* iids = reinterpret_cast<IID*>(untouched);
    EXPECT_EQ(object->GetIids(&count, &iids), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(iids, nullptr);
    HSTRING name = reinterpret_cast<HSTRING>(untouched);
    EXPECT_EQ(object->GetRuntimeClassName(&name), S_OK);
    EXPECT_EQ(name, nullptr);
    TrustLevel level = FullTrust;
    EXPECT_EQ(object->GetTrustLevel(&level), S_OK);
    EXPECT_EQ(level, BaseTrust);

    EXPECT_EQ(object->GetIids(nullptr, &iids), E_POINTER);
    EXPECT_EQ(object->GetIids(&count, nullptr), E_POINTER);
    EXPECT_EQ(object->GetRuntimeClassName(nullptr), E_POINTER);
    EXPECT_EQ(object->GetTrustLevel(nullptr), E_POINTER);
  }
}

// Gives an empty pointer when the object has no IWeakReferenceSource; the result of
// GetWeakReference is not checked, so a failure there also leaves it empty, which callers assert
// against.
ComPtr<IWeakReference> weak_reference_to(IUnknown* object) {
  ComPtr<IWeakReferenceSource> source;
  ComPtr<IWeakReference> weak;
  if (SUCCEEDED(object->QueryInterface(__uuidof(IWeakReferenceSource), reinterpret_cast<void**>(source.GetAddressOf())))) {
    source->GetWeakReference(weak.GetAddressOf());
  }
  return weak;
}

// Detach takes one reference and the query adds a second through another interface. Release
// through the first must report 1, and the weak reference must still resolve to the live object.
// Release through the other must report 0, after which Resolve succeeds but gives null.
TEST_F(ComServer, LastReleaseThroughAnyInterfaceDestroysTheObjectOnce) {
  for (const bool command : {true, false}) {
    SCOPED_TRACE(command ? "command" : "factory");
    IUnknown* object = object_named(command).Detach();
    ASSERT_NE(object, nullptr);
    auto weak = weak_reference_to(object);
    ASSERT_TRUE(weak);
    IUnknown* other = nullptr;
    ASSERT_EQ(object->QueryInterface(command ? IID_IObjectWithSite : IID_IClassFactory, reinterpret_cast<void**>(&other)),
              S_OK);
    EXPECT_EQ(object->Release(), 1u);
    ComPtr<IInspectable> resolved;
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), resolved.GetAddressOf()), S_OK);
    EXPECT_EQ(resolved.Get(), identity_of(other));
    resolved.Reset();
    EXPECT_EQ(module.can_unload_now(), S_FALSE);
    EXPECT_EQ(other->Release(), 0u);
    // Destroyed exactly once: a second destruction would take the live count below zero.
    EXPECT_EQ(module.can_unload_now(), S_OK);
    IInspectable* gone = reinterpret_cast<IInspectable*>(untouched);
    EXPECT_EQ(weak->Resolve(__uuidof(IInspectable), &gone), S_OK);
    EXPECT_EQ(gone, nullptr);
  }
}

TEST_F(ComServer, WeakReferenceNeitherKeepsTheObjectNorOutlivesItsOwnCount) {
  auto command = module.command();
  ASSERT_TRUE(command);
  ComPtr<IWeakReferenceSource> source;
  ASSERT_EQ(command->QueryInterface(__uuidof(IWeakReferenceSource), reinterpret_cast<void**>(source.GetAddressOf())),
            S_OK);
  EXPECT_EQ(identity_of(source.Get()), identity_of(command.Get()));
  EXPECT_EQ(source->GetWeakReference(nullptr), E_POINTER);
  ComPtr<IWeakReference> weak;
  ASSERT_EQ(source->GetWeakReference(weak.GetAddressOf()), S_OK);
  ComPtr<IWeakReference> same;
  // The weak reference answers for itself and for IUnknown, but its IUnknown must differ from the
  // object's identity.
  EXPECT_EQ(weak.As(&same), S_OK);
  ComPtr<IUnknown> not_the_object;
  EXPECT_EQ(weak.As(&not_the_object), S_OK);
  EXPECT_NE(not_the_object.Get(), identity_of(command.Get())) << "a weak reference is not the object";
  not_the_object.Reset();
  EXPECT_EQ(weak->Resolve(IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IInspectable> as_command;
  // Resolve succeeds for an interface the command has, and refuses one it lacks with
  // E_NOINTERFACE, writing null over the sentinel.
  ASSERT_EQ(weak->Resolve(IID_IExplorerCommand, as_command.GetAddressOf()), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(as_command.Get()), static_cast<IUnknown*>(command.Get()));
  IInspectable* refused = reinterpret_cast<IInspectable*>(untouched);
  EXPECT_EQ(weak->Resolve(IID_IClassFactory, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  as_command.Reset();

  EXPECT_EQ(reference_count(command.Get()), 2u);  // the pointer and the source
  source.Reset();
  command.Reset();
  EXPECT_EQ(module.can_unload_now(), S_OK) << "weak references must not keep the object";
  ComPtr<IInspectable> gone;
  // With the object gone, Resolve still returns S_OK but yields null.
  EXPECT_EQ(weak->Resolve(IID_IUnknown, gone.GetAddressOf()), S_OK);
  EXPECT_FALSE(gone);
  // Released only after the object is gone, so the weak reference's own count ends last.
  same.Reset();
  weak.Reset();
}

// IMarshal must name the free-threaded unmarshaler, and an interface marshaled to a thread in a
// multithreaded apartment must unmarshal as the same identity.
TEST_F(ComServer, ObjectsAreAgileThroughTheFreeThreadedMarshaler) {
  for (const bool command : {true, false}) {
    SCOPED_TRACE(command ? "command" : "factory");
    auto object = object_named(command);
    ComPtr<IMarshal> marshal;
    ASSERT_EQ(object.As(&marshal), S_OK);
    CLSID unmarshaler{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IUnknown, object.Get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                         &unmarshaler),
              S_OK);
    // {0000033A-0000-0000-C000-000000000046}; MinGW's uuid library carries another value under
    // the name CLSID_InProcFreeMarshaler.
    const CLSID in_process_free_marshaler = {0x0000033A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(unmarshaler, in_process_free_marshaler);
    marshal.Reset();

    // Handed to a thread of another apartment, the object arrives as itself, not as a proxy.
    IStream* stream = nullptr;
    // CoGetInterfaceAndReleaseStream on the other thread releases the stream.
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IUnknown, object.Get(), &stream), S_OK);
    IUnknown* arrived = nullptr;
    HRESULT unmarshaled = E_FAIL;
    std::thread([&] {
      ComApartment other(COINIT_MULTITHREADED);
      unmarshaled = CoGetInterfaceAndReleaseStream(stream, IID_IUnknown, reinterpret_cast<void**>(&arrived));
      // arrived is released inside the thread, but its value is kept for the identity comparison
      // after join.
      if (SUCCEEDED(unmarshaled)) arrived->Release();
    }).join();
    EXPECT_EQ(unmarshaled, S_OK);
    EXPECT_EQ(arrived, identity_of(object.Get()));
  }
  EXPECT_EQ(module.can_unload_now(), S_OK);
}

// Even threads pair AddRef with Release; odd threads take a weak reference on every 50th pass and
// otherwise query IObjectWithSite, releasing each result at once. After the joins only the test's
// own reference may remain.
TEST_F(ComServer, CountsStayExactUnderThreadsThatAddReleaseAndAskForWeakReferences) {
  auto command = module.command();
  ASSERT_TRUE(command);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5'000; ++i) {
        if (t % 2 == 0) {
          command->AddRef();
          command->Release();
        } else if (i % 50 == 0) {
          // The returned weak reference is a temporary released at once, so weak references are
          // created and dropped while the other threads race.
          weak_reference_to(command.Get());
        } else {
          ComPtr<IObjectWithSite> site;
          command.As(&site);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(reference_count(command.Get()), 1u);
  // Taken after the threads end, to show that none of the racing weak references kept the object
  // once its last reference goes.
  auto weak = weak_reference_to(command.Get());
  command.Reset();
  EXPECT_EQ(module.can_unload_now(), S_OK);
  ComPtr<IInspectable> gone;
  EXPECT_EQ(weak->Resolve(IID_IUnknown, gone.GetAddressOf()), S_OK);
  EXPECT_FALSE(gone);
}

}  // namespace
