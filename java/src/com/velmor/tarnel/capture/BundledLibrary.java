package com.velmor.tarnel.capture;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * The native library that fits the running JVM, taken from capture.jar when
 * no {@code java.library.path} folder holds one. A library is loaded from a
 * file, so it is written to a private per-user folder under a name that
 * carries its SHA-256: two JVMs, or two versions of the jar, never write over
 * a library another one has loaded.
 */
final class BundledLibrary {
    /** Where the natives are in the jar: {@code RESOURCE_ROOT + platform + "/" + file}. */
    static final String RESOURCE_ROOT = "com/velmor/tarnel/capture/natives/";

    /** Every library a jar may hold: platform folder and file name. */
    static final List<String> PLATFORMS = Arrays.asList(
            "windows-x86/Capture.dll", "windows-x86_64/Capture.dll", "linux-x86_64/libCapture.so");

    private static final Set<PosixFilePermission> OWNER_ONLY =
            PosixFilePermissions.fromString("rwx------");

    private BundledLibrary() {
    }

    /** What {@link VCaptureSession#loadLibrary()} does. */
    static void load() {
        String fileName = System.mapLibraryName(VCaptureSession.LIBRARY_NAME);
        if (onLibraryPath(System.getProperty("java.library.path"), fileName)) {
            System.loadLibrary(VCaptureSession.LIBRARY_NAME);
            return;
        }
        String osName = System.getProperty("os.name");
        String osArch = System.getProperty("os.arch");
        String platform = platformOf(osName, osArch);
        if (platform == null) {
            throw new UnsatisfiedLinkError("no " + fileName + " on java.library.path, and capture.jar"
                    + " holds no library for " + osName + " " + osArch + " (it serves " + PLATFORMS + ")");
        }
        byte[] library = resource(platform);
        if (library == null) {
            throw new UnsatisfiedLinkError("no " + fileName + " on java.library.path, and capture.jar"
                    + " holds no " + platform + " (it holds " + held() + ")");
        }
        Path file;
        try {
            file = extract(library, platform, defaultFolder());
        } catch (IOException failure) {
            UnsatisfiedLinkError error =
                    new UnsatisfiedLinkError("cannot write " + platform + " out of capture.jar: " + failure);
            error.initCause(failure);
            throw error;
        }
        System.load(file.toAbsolutePath().toString());
    }

    /** True when a folder of {@code libraryPath} holds {@code fileName}: that one is loaded, as before. */
    static boolean onLibraryPath(String libraryPath, String fileName) {
        if (libraryPath == null) {
            return false;
        }
        for (String folder : libraryPath.split(File.pathSeparator)) {
            if (!folder.isEmpty() && new File(folder, fileName).isFile()) {
                return true;
            }
        }
        return false;
    }

    /**
     * The jar's library for a JVM's {@code os.name} and {@code os.arch}, as
     * "windows-x86_64/Capture.dll"; null for a platform the engine is not
     * built for. A 32-bit JVM on 64-bit Windows says "x86", and takes the
     * 32-bit DLL.
     */
    static String platformOf(String osName, String osArch) {
        if (osName == null || osArch == null) {
            return null;
        }
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x86 = arch.equals("x86") || arch.matches("i[3-6]86");
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x64");
        if (os.startsWith("windows") && x86) {
            return PLATFORMS.get(0);
        }
        if (os.startsWith("windows") && x64) {
            return PLATFORMS.get(1);
        }
        if (os.equals("linux") && x64) {
            return PLATFORMS.get(2);
        }
        return null;
    }

    /** The bytes of a library in the jar; null when it holds none for that platform. */
    static byte[] resource(String platform) {
        ClassLoader loader = BundledLibrary.class.getClassLoader();
        try (InputStream in = loader.getResourceAsStream(RESOURCE_ROOT + platform)) {
            if (in == null) {
                return null;
            }
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            byte[] chunk = new byte[65536];
            for (int got; (got = in.read(chunk)) > 0;) {
                bytes.write(chunk, 0, got);
            }
            return bytes.toByteArray();
        } catch (IOException unreadable) {
            return null;
        }
    }

    /** The platforms of {@link #PLATFORMS} that the jar holds. */
    static List<String> held() {
        List<String> held = new ArrayList<>();
        for (String platform : PLATFORMS) {
            if (BundledLibrary.class.getClassLoader().getResource(RESOURCE_ROOT + platform) != null) {
                held.add(platform);
            }
        }
        return held;
    }

    /**
     * The per-user folder: {@code %LOCALAPPDATA%\Capture\natives} on Windows,
     * {@code $XDG_CACHE_HOME/capture/natives} or
     * {@code ~/.cache/capture/natives} elsewhere.
     */
    static Path defaultFolder() {
        String home = System.getProperty("user.home");
        if (System.getProperty("os.name", "").toLowerCase(Locale.ROOT).startsWith("windows")) {
            String local = System.getenv("LOCALAPPDATA");
            Path base = local != null && !local.isEmpty() ? Paths.get(local)
                                                          : Paths.get(home, "AppData", "Local");
            return base.resolve("Capture").resolve("natives");
        }
        String cache = System.getenv("XDG_CACHE_HOME");
        Path base = cache != null && cache.startsWith("/") ? Paths.get(cache) : Paths.get(home, ".cache");
        return base.resolve("capture").resolve("natives");
    }

    /**
     * The library written into {@code folder} as
     * {@code Capture-<sha256>.dll} (or {@code libCapture-<sha256>.so}): an
     * existing file of that name is used when its own checksum is right, and
     * replaced otherwise. It is written to a temporary name and renamed, so
     * that no JVM ever sees a part of it. The folder is made owner-only.
     */
    static Path extract(byte[] library, String platform, Path folder) throws IOException {
        String checksum = sha256(library);
        String file = platform.substring(platform.indexOf('/') + 1);
        int dot = file.lastIndexOf('.');
        String name = file.substring(0, dot) + "-" + checksum + file.substring(dot);
        Path target = privateFolder(folder).resolve(name);
        if (holds(target, checksum)) {
            return target;
        }
        Path temporary = Files.createTempFile(target.getParent(), file + "-", ".part");
        try {
            Files.write(temporary, library);
            try {
                Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE,
                        StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException | FileAlreadyExistsException notReplaced) {
                Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
            }
        } catch (IOException failure) {
            // On Windows a library another JVM has loaded cannot be replaced:
            // then it is the right one.
            if (!holds(target, checksum)) {
                throw failure;
            }
        } finally {
            Files.deleteIfExists(temporary);
        }
        if (!holds(target, checksum)) {
            throw new IOException(target + " does not hold the library it was written with");
        }
        return target;
    }

    /**
     * The folder, made if need be; where the file system has owners and
     * permissions, it must be a folder of this user (no link) and is left
     * readable by its owner only.
     */
    private static Path privateFolder(Path folder) throws IOException {
        Files.createDirectories(folder);
        PosixFileAttributeView view =
                Files.getFileAttributeView(folder, PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS);
        if (view == null) {
            return folder;  // Windows: the folder is under the user's own profile
        }
        if (!Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
            throw new IOException(folder + " is not a folder");
        }
        // Whoever this JVM runs as, also a user without a name (a container's
        // bare uid): the owner of a file it makes.
        Path probe = Files.createTempFile(folder, ".owner-", ".probe");
        UserPrincipal me;
        try {
            me = Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
        } finally {
            Files.deleteIfExists(probe);
        }
        UserPrincipal owner = view.readAttributes().owner();
        if (!owner.equals(me)) {
            throw new IOException(folder + " belongs to " + owner.getName() + ", not to " + me.getName());
        }
        if (!view.readAttributes().permissions().equals(OWNER_ONLY)) {
            view.setPermissions(EnumSet.copyOf(OWNER_ONLY));
        }
        return folder;
    }

    private static boolean holds(Path file, String checksum) {
        try {
            return Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)
                    && sha256(Files.readAllBytes(file)).equals(checksum);
        } catch (IOException unreadable) {
            return false;
        }
    }

    static String sha256(byte[] bytes) {
        try {
            StringBuilder hex = new StringBuilder(64);
            for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) {
                hex.append(String.format("%02x", b & 0xff));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException everyJvmHasIt) {
            throw new IllegalStateException(everyJvmHasIt);
        }
    }
}
