/*
 * Swaps a test's own ResourceBundle into the Java resource manager and puts the former one back on
 * destruction. Both bundles are held as global references, since the constructor's local frame
 * ends long before the destructor needs them.
 */
#include "test_bundle.h"

namespace capture::test {

namespace {

constexpr const char* kBundleSignature = "(Ljava/util/ResourceBundle;)V";

jobject Manager() {
  return CallStaticObject("com/velmor/tarnel/resource/VResourceManager", "getInstance",
                          "()Lcom/velmor/tarnel/resource/VResourceManager;");
}

}  // namespace

TestBundle::TestBundle(std::initializer_list<std::pair<std::string, std::string>> texts) {
  LocalFrame frame;
  jobject created = NewObject("com/velmor/tarnel/test/TestBundle", "()V");
  jobject manager = Manager();
  // Without both objects nothing is swapped, and the empty members make Put and the destructor do
  // nothing.
  if (!created || !manager) return;
  jobject old = CallObject(manager, "getBundle", "()Ljava/util/ResourceBundle;");
  CallVoid(manager, "setBundle", kBundleSignature, created);
  bundle = GlobalRef(created);
  previous = GlobalRef(old);
  // Runs after bundle is set, because Put returns at once while it is empty.
  for (const auto& [key, text] : texts) Put(key, text);
}

TestBundle::~TestBundle() {
  if (!previous || !Env()) return;
  LocalFrame frame;
  if (jobject manager = Manager()) CallVoid(manager, "setBundle", kBundleSignature, previous.get());
}

void TestBundle::Put(const std::string& key, const std::string& text) {
  if (!bundle) return;
  LocalFrame frame;
  CallVoid(bundle.get(), "put", "(Ljava/lang/String;Ljava/lang/String;)V", NewJavaString(key),
           NewJavaString(text));
}

}  // namespace capture::test
