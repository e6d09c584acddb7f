package com.velmor.tarnel.capture;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;

/**
 * Which library of capture.jar a JVM takes, and how it is written out, for
 * every os.name and os.arch a JVM may report, on the host. Run with
 * capture.jar on the class path and the files the builds made:
 * {@code BundledLibraryTest WINDOWS_DLL WINDOWS_X64_DLL LIBCAPTURE_SO}.
 */
public final class BundledLibraryTest {
    private static final List<String> failures = new ArrayList<>();

    private static void check(boolean ok, String what) {
        if (!ok) {
            failures.add(what);
        }
    }

    // os.name, os.arch as JVMs report them, and the library each takes.
    private static final String[][] PLATFORMS = {
        {"Windows 10", "x86", "windows-x86/Capture.dll"},
        {"Windows 11", "amd64", "windows-x86_64/Capture.dll"},
        {"Windows 10", "amd64", "windows-x86_64/Capture.dll"},
        {"Windows 7", "x86", "windows-x86/Capture.dll"},
        {"Windows Server 2022", "amd64", "windows-x86_64/Capture.dll"},
        {"Windows Server 2012 R2", "x86", "windows-x86/Capture.dll"},
        {"Windows XP", "i686", "windows-x86/Capture.dll"},
        {"Windows 11", "aarch64", null},
        {"Linux", "amd64", "linux-x86_64/libCapture.so"},
        {"Linux", "x86_64", "linux-x86_64/libCapture.so"},
        {"Linux", "i386", null},
        {"Linux", "aarch64", null},
        {"Mac OS X", "x86_64", null},
        {"Mac OS X", "aarch64", null},
        {"FreeBSD", "amd64", null},
        {"SunOS", "sparcv9", null},
    };

    public static void main(String[] args) throws Exception {
        Path work = Files.createTempDirectory("bundled-library-test");
        try {
            choosesByPlatform();
            libraryPathWins(work.resolve("path"));
            List<String> built = Arrays.asList(args);
            for (int i = 0; i < BundledLibrary.PLATFORMS.size(); i++) {
                extractsTheBuiltLibrary(BundledLibrary.PLATFORMS.get(i), Paths.get(built.get(i)),
                        work.resolve("natives-" + i));
            }
            replacesADamagedCopy(work.resolve("damaged"));
            keepsTwoVersionsApart(work.resolve("versions"));
            concurrentExtractionsAgree(work.resolve("concurrent"));
            refusesALinkAsItsFolder(work);
            refusesAnotherUsersFolder(work);
        } finally {
            try (Stream<Path> files = Files.walk(work)) {
                files.sorted(Comparator.reverseOrder()).forEach(path -> path.toFile().delete());
            }
        }
        for (String failure : failures) {
            System.out.println("FAIL: " + failure);
        }
        System.out.println(failures.isEmpty() ? "BundledLibraryTest: passed" : "BundledLibraryTest: FAILED");
        System.exit(failures.isEmpty() ? 0 : 1);
    }

    private static void choosesByPlatform() {
        for (String[] platform : PLATFORMS) {
            String chosen = BundledLibrary.platformOf(platform[0], platform[1]);
            check(platform[2] == null ? chosen == null : platform[2].equals(chosen),
                    platform[0] + " " + platform[1] + " took " + chosen + ", not " + platform[2]);
        }
        check(BundledLibrary.platformOf(null, "amd64") == null, "no os.name took a library");
    }

    private static void libraryPathWins(Path folder) throws IOException {
        Files.createDirectories(folder);
        Files.write(folder.resolve("libCapture.so"), new byte[] {1});
        String sep = File.pathSeparator;
        Object[][] cases = {
            {null, false},
            {"", false},
            {"/no/such/folder", false},
            {folder.getParent().toString(), false},
            {folder.toString(), true},
            {"/no/such/folder" + sep + sep + folder, true},
        };
        for (Object[] c : cases) {
            check(BundledLibrary.onLibraryPath((String) c[0], "libCapture.so") == (Boolean) c[1],
                    "java.library.path " + c[0] + " holds libCapture.so: not " + c[1]);
        }
        check(!BundledLibrary.onLibraryPath(folder.toString(), "Capture.dll"),
                "libCapture.so taken for Capture.dll");
    }

    // The jar holds exactly what the builds made, byte for byte, and writes
    // it out as a checked, private file that a second load uses again.
    private static void extractsTheBuiltLibrary(String platform, Path built, Path folder) throws IOException {
        byte[] inJar = BundledLibrary.resource(platform);
        if (!Files.isRegularFile(built)) {
            check(inJar == null, platform + ": the jar holds one, but the build made none at " + built);
            System.out.println(platform + ": not built (" + built + "), the jar holds none");
            return;
        }
        if (inJar == null) {
            check(false, platform + ": built at " + built + ", but not in the jar");
            return;
        }
        check(Arrays.equals(inJar, Files.readAllBytes(built)), platform + ": the jar's differs from " + built);
        Path file = BundledLibrary.extract(inJar, platform, folder);
        String name = platform.substring(platform.indexOf('/') + 1)
                .replace(".", "-" + BundledLibrary.sha256(inJar) + ".");
        check(file.equals(folder.resolve(name)), platform + ": written as " + file + ", not " + name);
        check(Arrays.equals(Files.readAllBytes(file), inJar), platform + ": the written file differs");
        check(PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)).equals("rwx------"),
                platform + ": folder " + PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
        Object key = Files.readAttributes(file, "unix:ino").get("ino");
        Path again = BundledLibrary.extract(inJar, platform, folder);
        check(again.equals(file) && Files.readAttributes(again, "unix:ino").get("ino").equals(key),
                platform + ": a sound copy was written again");
        check(listing(folder).size() == 1, platform + ": left beside it " + listing(folder));
        System.out.println(platform + ": " + inJar.length + " bytes, compared with " + built);
    }

    private static void replacesADamagedCopy(Path folder) throws IOException {
        byte[] library = {'l', 'i', 'b', 1, 2, 3};
        Path file = BundledLibrary.extract(library, "windows-x86/Capture.dll", folder);
        Files.write(file, new byte[] {'l', 'i', 'b', 1, 2, 4});
        Path again = BundledLibrary.extract(library, "windows-x86/Capture.dll", folder);
        check(again.equals(file), "a damaged copy moved to " + again);
        check(Arrays.equals(Files.readAllBytes(again), library), "a damaged copy was used");
        check(listing(folder).size() == 1, "left beside a mended copy " + listing(folder));
    }

    // In a folder that is there already, open to others, as a user may have made it.
    private static void keepsTwoVersionsApart(Path folder) throws IOException {
        Files.createDirectories(folder);
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxr-xr-x"));
        byte[] older = {'v', 1};
        byte[] newer = {'v', 2};
        Path first = BundledLibrary.extract(older, "linux-x86_64/libCapture.so", folder);
        Path second = BundledLibrary.extract(newer, "linux-x86_64/libCapture.so", folder);
        check(!first.equals(second), "two versions share " + first);
        check(Arrays.equals(Files.readAllBytes(first), older) && Arrays.equals(Files.readAllBytes(second), newer),
                "one version wrote over the other");
        check(PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)).equals("rwx------"),
                "an open folder left " + PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
    }

    // JVMs starting together: every one gets the same whole file.
    private static void concurrentExtractionsAgree(final Path folder) throws Exception {
        final byte[] library = new byte[4 << 20];
        for (int i = 0; i < library.length; i++) {
            library[i] = (byte) (i * 31 + (i >> 12));
        }
        ExecutorService pool = Executors.newFixedThreadPool(8);
        try {
            List<Future<Path>> runs = new ArrayList<>();
            for (int i = 0; i < 8; i++) {
                runs.add(pool.submit(new Callable<Path>() {
                    @Override
                    public Path call() throws IOException {
                        return BundledLibrary.extract(library, "windows-x86_64/Capture.dll", folder);
                    }
                }));
            }
            Path first = runs.get(0).get();
            for (Future<Path> run : runs) {
                check(run.get().equals(first), "concurrent extractions gave " + run.get() + " and " + first);
            }
            check(Arrays.equals(Files.readAllBytes(first), library), "concurrent extractions left a mixed file");
            check(listing(folder).size() == 1, "concurrent extractions left " + listing(folder));
        } finally {
            pool.shutdown();
        }
    }

    // A folder that is a link could lead anywhere, also to another user's.
    private static void refusesALinkAsItsFolder(Path work) throws IOException {
        Path real = Files.createDirectories(work.resolve("elsewhere"));
        Path link = Files.createSymbolicLink(work.resolve("link"), real);
        try {
            BundledLibrary.extract(new byte[] {1}, "linux-x86_64/libCapture.so", link);
            check(false, "extracted into a link to a folder");
        } catch (IOException refused) {
            check(refused.getMessage().contains("is not a folder"), "link refused with " + refused);
        }
        check(listing(real).isEmpty(), "wrote through the link: " + listing(real));
    }

    // Another user's folder, made for root by handing it to "nobody"; a plain
    // user meets one in root's /usr.
    private static void refusesAnotherUsersFolder(Path work) throws IOException {
        boolean root = System.getProperty("user.name").equals("root");
        Path folder = root ? Files.createDirectories(work.resolve("nobodys")) : Paths.get("/usr");
        if (root) {
            Files.setOwner(folder, folder.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName("nobody"));
        }
        try {
            Path file = BundledLibrary.extract(new byte[] {1}, "linux-x86_64/libCapture.so", folder);
            check(false, "extracted into " + folder + ", which is not this user's: " + file);
        } catch (IOException refused) {
            check(!root || refused.getMessage().contains("belongs to nobody"), "refused with " + refused);
        }
        if (root) {
            check(listing(folder).isEmpty(), "wrote into nobody's folder: " + listing(folder));
        }
    }

    private static List<String> listing(Path folder) throws IOException {
        List<String> names = new ArrayList<>();
        try (Stream<Path> files = Files.list(folder)) {
            files.forEach(path -> names.add(path.getFileName().toString()));
        }
        return names;
    }
}
