// The Java classes the library talks to, modelled with exactly the members
// and signatures the Java side declares.
#include "model.h"

#include <string>

namespace {

// The Ret constructor has already zeroed the whole jvalue through its j member, so writing the
// 32-bit i leaves the remaining bytes at zero. obj stays null because an int result carries no
// object.
Ret IntRet(jint value) {
  Ret r;
  r.v.i = value;
  return r;
}

Ret BoolRet(bool value) {
  Ret r;
  r.v.z = value ? JNI_TRUE : JNI_FALSE;
  return r;
}

// An object result travels as a model pointer in obj, not as a reference handle, and v stays zero.
// A null obj stands for Java null, which getMode and getString both rely on.
Ret ObjRet(JObj* obj) {
  Ret r;
  r.obj = obj;
  return r;
}

// The logger methods take java/lang/Object, so the argument can be of any class. A null gives
// "null", a String gives its text as UTF-8, and anything else gives its class name in angle
// brackets, such as "<java/awt/Rectangle>"; no toString is run.
std::string MessageText(const JObj* message) {
  if (!message) {
    return "null";
  }
  if (message->cls->name != "java/lang/String") {
    return "<" + message->cls->name + ">";
  }
  return Utf8(message->text);
}

// The prefix uses slashes and ends in one, so a simple class name can be appended directly. The
// descriptors below spell the same package in full and must stay in step with it.
const std::string CAPTURE_PACKAGE = "com/velmor/tarnel/capture/";

}  // namespace

// Only DefineJavaLang has to come first, because the others pass objectClass or enumClass as they
// run. Links between the later classes, such as getBounds using rectangleClass, are read from the
// host when the method is called, so their order is free.
void JniHost::Impl::DefineClasses() {
  // Superclasses first: each definition names its superclass.
  DefineJavaLang();
  DefineRectangle();
  DefineKeyStroke();
  DefineSettings();
  DefineState();
  DefineEvent();
  DefineManager();
  DefineSession();
  DefineResourceManager();
  DefineLog4j();
}

// java.lang: the root classes, String, Enum and the throwables the host raises.
void JniHost::Impl::DefineJavaLang() {
  objectClass = Define("java/lang/Object", nullptr);
  // Define gives every class object the current classClass, which is still null for Object and
  // also for Class itself, since the assignment happens after Define returns. Both are therefore
  // patched by hand below; later classes get the right value on their own.
  classClass = Define("java/lang/Class", objectClass);
  objectClass->classObject->cls = classClass;  // made before java/lang/Class existed
  classClass->classObject->cls = classClass;
  stringClass = Define("java/lang/String", objectClass);
  enumClass = Define("java/lang/Enum", objectClass);
  // One definition serves every enum of the model, because LookUpMethod climbs from the enum class
  // to this superclass. It answers from the ordinal that NewEnumConstant stored.
  Method(enumClass, "ordinal", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ordinal); });
  // Throw finds its class by name and does not check the result, so each throwable the host raises
  // must be defined here. The superclass chain matters too: IsInstanceOf follows it, which makes
  // NoSuchMethodError a LinkageError by way of IncompatibleClassChangeError.
  JClassDef* throwable = Define("java/lang/Throwable", objectClass);
  JClassDef* error = Define("java/lang/Error", throwable);
  JClassDef* linkageError = Define("java/lang/LinkageError", error);
  Define("java/lang/NoClassDefFoundError", linkageError);
  JClassDef* incompatible = Define("java/lang/IncompatibleClassChangeError", linkageError);
  Define("java/lang/NoSuchMethodError", incompatible);
  Define("java/lang/NoSuchFieldError", incompatible);
  JClassDef* exception = Define("java/lang/Exception", throwable);
  JClassDef* runtime = Define("java/lang/RuntimeException", exception);
  Define("java/lang/NullPointerException", runtime);
  JClassDef* outOfBounds = Define("java/lang/IndexOutOfBoundsException", runtime);
  Define("java/lang/ArrayIndexOutOfBoundsException", outOfBounds);
}

// java.awt.Rectangle: read through its int fields.
void JniHost::Impl::DefineRectangle() {
  rectangleClass = Define("java/awt/Rectangle", objectClass);
  // Each name is also the key under which GetIntField reads the object's ints map. getBounds must
  // fill the same four keys, or the field would read as 0.
  for (const char* name : {"x", "y", "width", "height"}) {
    Field(rectangleClass, name, "I");
  }
}

// Both getters read the keys that the hot key getters of VCaptureSettings fill in. The map's
// operator[] inserts a zero for a missing key, so an object without them answers 0 instead of
// failing.
void JniHost::Impl::DefineKeyStroke() {
  keyStrokeClass = Define(CAPTURE_PACKAGE + "VKeyStroke", objectClass);
  Method(keyStrokeClass, "getCode", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ints["code"]); });
  Method(keyStrokeClass, "getModifiers", "()I", false,
         [](Impl&, JObj* self, const Args&) { return IntRet(self->ints["modifiers"]); });
}

// VCaptureSettings and its Mode enum: every getter answers from the
// HostSettings that the object was made with.
void JniHost::Impl::DefineSettings() {
  settingsClass = Define(CAPTURE_PACKAGE + "VCaptureSettings", objectClass);
  JClassDef* mode = Define(CAPTURE_PACKAGE + "VCaptureSettings$Mode", enumClass);
  modes = {NewEnumConstant(mode, 0), NewEnumConstant(mode, 1)};
  Method(settingsClass, "getMode", "()Lcom/velmor/tarnel/capture/VCaptureSettings$Mode;", false,
         [](Impl& host, JObj* self, const Args&) {
           jint ordinal = self->settings.modeOrdinal;
           return ObjRet(ordinal >= 0 && size_t(ordinal) < host.modes.size() ? host.modes[ordinal]
                                                                             : nullptr);
         });
  Method(settingsClass, "getBounds", "()Ljava/awt/Rectangle;", false,
         [](Impl& host, JObj* self, const Args&) {
           JObj* r = host.NewObj(host.rectangleClass);
           r->ints = {{"x", self->settings.x},
                      {"y", self->settings.y},
                      {"width", self->settings.width},
                      {"height", self->settings.height}};
           return ObjRet(r);
         });
  struct HotKeyGetter {
    const char* name;
    HostKeyStroke HostSettings::*key;
  };
  for (HotKeyGetter g :
       {HotKeyGetter{"getScreenshotHotKey", &HostSettings::screenshotHotKey},
        HotKeyGetter{"getAnimationFrameHotKey", &HostSettings::animationFrameHotKey},
        HotKeyGetter{"getPauseHotKey", &HostSettings::pauseHotKey},
        HotKeyGetter{"getStopHotKey", &HostSettings::stopHotKey},
        HotKeyGetter{"getCancelHotKey", &HostSettings::cancelHotKey}}) {
    auto key = g.key;
    Method(settingsClass, g.name, "()Lcom/velmor/tarnel/capture/VKeyStroke;", false,
           [key](Impl& host, JObj* self, const Args&) {
             JObj* k = host.NewObj(host.keyStrokeClass);
             k->ints = {{"code", (self->settings.*key).code},
                        {"modifiers", (self->settings.*key).modifiers}};
             return ObjRet(k);
           });
  }
  struct IntGetter {
    const char* name;
    jint HostSettings::*value;
  };
  for (IntGetter g : {IntGetter{"getFrameRate", &HostSettings::frameRate},
                      IntGetter{"getScreenshotDelay", &HostSettings::screenshotDelay}}) {
    auto value = g.value;
    Method(settingsClass, g.name, "()I", false,
           [value](Impl&, JObj* self, const Args&) { return IntRet(self->settings.*value); });
  }
  struct BoolGetter {
    const char* name;
    bool HostSettings::*value;
  };
  for (BoolGetter g :
       {BoolGetter{"isCompressDuringCapture", &HostSettings::compressDuringCapture},
        BoolGetter{"isTrayIconVisible", &HostSettings::trayIconVisible},
        BoolGetter{"isTrayIconBlinks", &HostSettings::trayIconBlinks},
        BoolGetter{"isSoundPlayedOnScreenCapture", &HostSettings::soundPlayedOnScreenCapture},
        BoolGetter{"isSoundPlayedOnAnimationCapture", &HostSettings::soundPlayedOnAnimationCapture},
        BoolGetter{"isSoundPlayedOnKeyCapture", &HostSettings::soundPlayedOnKeyCapture},
        BoolGetter{"isAddWheelAnimation", &HostSettings::addWheelAnimation},
        BoolGetter{"isDescribeTargets", &HostSettings::describeTargets}}) {
    auto value = g.value;
    Method(settingsClass, g.name, "()Z", false,
           [value](Impl&, JObj* self, const Args&) { return BoolRet(self->settings.*value); });
  }
}

void JniHost::Impl::DefineState() {
  stateClass = Define(CAPTURE_PACKAGE + "VCaptureState", enumClass);
  // The constants are created once and reused, so identity comparisons between states hold. Their
  // order must follow the ordinals 0, 1, 2, because values() returns this list as it stands.
  states = {NewEnumConstant(stateClass, 0), NewEnumConstant(stateClass, 1),
            NewEnumConstant(stateClass, 2)};
  // Each call builds a new array around the same constants, as Java's values() does. The array
  // class name is formed from the element class name by NewArray.
  Method(stateClass, "values", "()[Lcom/velmor/tarnel/capture/VCaptureState;", true,
         [](Impl& host, JObj*, const Args&) {
           return ObjRet(host.NewArray(host.stateClass->name, host.states));
         });
}

void JniHost::Impl::DefineEvent() {
  eventClass = Define(CAPTURE_PACKAGE + "VCaptureEvent", objectClass);
  // A constructor is modelled as an ordinary method named <init> with a V return, and it fills in
  // an object that already exists. Arguments come in descriptor order, source and then state, and
  // are stored as given; the state's class is looked at only when the event is fired.
  Method(eventClass, "<init>", "(Ljava/lang/Object;Lcom/velmor/tarnel/capture/VCaptureState;)V",
         false, [](Impl&, JObj* self, const Args& args) {
           self->source = args[0].obj;
           self->state = args[1].obj;
           return Ret();
         });
  // The three setters differ only in name, and that name doubles as the key in ints.
  // fireCaptureEvent therefore reads ints["setScreenCount"], not a key such as "screenCount". The
  // setters list keeps the call order for the check made there.
  for (const char* setter : {"setScreenCount", "setCaptureTime", "setElapsedTime"}) {
    std::string name = setter;
    Method(eventClass, setter, "(I)V", false, [name](Impl&, JObj* self, const Args& args) {
      self->ints[name] = args[0].v.i;
      self->setters.push_back(name);
      return Ret();
    });
  }
}

// VCaptureManager: the singleton whose fireCaptureEvent records each event.
void JniHost::Impl::DefineManager() {
  JClassDef* managerClass = Define(CAPTURE_PACKAGE + "VCaptureManager", objectClass);
  // There is a single manager object, so the pointer comparison behind sourceIsManager works for
  // any reference obtained through getInstance.
  manager = NewObj(managerClass);
  Method(managerClass, "getInstance", "()Lcom/velmor/tarnel/capture/VCaptureManager;", true,
         [](Impl& host, JObj*, const Args&) { return ObjRet(host.manager); });
  Method(managerClass, "fireCaptureEvent", "(Lcom/velmor/tarnel/capture/VCaptureEvent;)V", false,
         [](Impl& host, JObj*, const Args& args) {
           JObj* ev = args[0].obj;
           if (!ev) {
             host.Problem("VCaptureManager.fireCaptureEvent: null event");
             return Ret();
           }
           HostCaptureEvent record;
           // The ordinal is trusted only if the object is exactly of the state class; a null state
           // or an object of another class is recorded as -1.
           record.state = ev->state && ev->state->cls == host.stateClass ? ev->state->ordinal : -1;
           // A setter that was not called leaves its value at 0, the same as one called with 0.
           // settersCalled is what tells the two apart.
           record.screenCount = ev->ints["setScreenCount"];
           record.captureTime = ev->ints["setCaptureTime"];
           record.elapsedTime = ev->ints["setElapsedTime"];
           record.sourceIsManager = ev->source == host.manager;
           // This is true only for exactly one call of each setter in this order; a missing,
           // repeated or swapped call makes the lists differ.
           record.settersCalled =
               ev->setters ==
               std::vector<std::string>{"setScreenCount", "setCaptureTime", "setElapsedTime"};
           // The event is stored before the callback runs, so a callback that looks at the host's
           // events already finds this one last.
           host.events.push_back(record);
           if (host.owner->onEvent) {
             host.owner->onEvent(record);
           }
           return Ret();
         });
}

void JniHost::Impl::DefineSession() {
  sessionClass = Define(CAPTURE_PACKAGE + "VCaptureSession", objectClass);
  JClassDef* status = Define(CAPTURE_PACKAGE + "VCaptureSession$Status", enumClass);
  statuses = {NewEnumConstant(status, 0), NewEnumConstant(status, 1), NewEnumConstant(status, 2)};
  Method(sessionClass, "sessionStarting", "()V", true, [](Impl& host, JObj*, const Args&) {
    if (host.owner->onSessionStarting) host.owner->onSessionStarting();
    return Ret();
  });
  sessionClass->methods.back()->beyondContract = true;
  Method(status, "values", "()[Lcom/velmor/tarnel/capture/VCaptureSession$Status;", true,
         [status](Impl& host, JObj*, const Args&) {
           return ObjRet(host.NewArray(status->name, host.statuses));
         });
}

// VResourceManager: answers the texts given to SetResource and counts lookups.
void JniHost::Impl::DefineResourceManager() {
  JClassDef* resources = Define("com/velmor/tarnel/resource/VResourceManager", objectClass);
  resourceManager = NewObj(resources);
  Method(resources, "getInstance", "()Lcom/velmor/tarnel/resource/VResourceManager;", true,
         [](Impl& host, JObj*, const Args&) { return ObjRet(host.resourceManager); });
  Method(resources, "getString", "(Ljava/lang/String;)Ljava/lang/String;", false,
         [](Impl& host, JObj*, const Args& args) {
           std::string key = args[0].obj ? Utf8(args[0].obj->text) : "";
           // The lookup is counted before the search, so keys without a text are counted too. A
           // null key is counted under the empty string.
           ++host.lookups[key];
           auto it = host.resources.find(key);
           // A key without a text returns Java null, and each hit makes a new String object.
           return ObjRet(it == host.resources.end() ? nullptr : host.NewStringObj(it->second));
         });
}

// log4j: LogManager.getLogger and one logger per name, recording each line.
void JniHost::Impl::DefineLog4j() {
  JClassDef* logManager = Define("org/apache/log4j/LogManager", objectClass);
  loggerClass = Define("org/apache/log4j/Logger", objectClass);
  Method(logManager, "getLogger", "(Ljava/lang/String;)Lorg/apache/log4j/Logger;", true,
         [](Impl& host, JObj*, const Args& args) {
           std::string name = args[0].obj ? Utf8(args[0].obj->text) : "";
           // The reference points at the map's own slot, which operator[] creates as null for a
           // new name. Assigning through it caches the logger, so a second request for the same
           // name returns the same object. A null name shares the logger of the empty name.
           JObj*& logger = host.loggers[name];
           if (!logger) {
             logger = host.NewObj(host.loggerClass);
             logger->loggerName = name;
           }
           return ObjRet(logger);
         });
  for (const char* level : {"debug", "info", "warn", "error"}) {
    std::string upper;
    for (const char* c = level; *c; ++c) {
      // The shift works for lower-case ASCII letters only, which is all these levels contain: 'd'
      // is 100, and 100 - 97 + 65 gives 68, 'D'.
      upper += char(*c - 'a' + 'A');
    }
    Method(
        loggerClass, level, "(Ljava/lang/Object;)V", false,
        [upper](Impl& host, JObj* self, const Args& args) {
          host.logLines.push_back(HostLogLine{upper, self->loggerName, MessageText(args[0].obj)});
          return Ret();
        });
  }
}
