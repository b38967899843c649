// The tavo library's boundary for .NET hosts: the three records that cross
// it, with their C layout (4-byte packing), the 18 exports of 1.0, and of
// 1.1 the version, the failure reason and the wide-path (W) variants, all
// with the C calling convention. The library is "tavo": tavo.dll on
// Windows, libtavo.so on Linux.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Tavo
{
    // One signal line of a header file (324 bytes).
    [StructLayout(LayoutKind.Sequential, Pack = 4, CharSet = CharSet.Ansi)]
    public struct SignalSpec
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string fileName;
        public int format;
        public int samplesPerFrame;
        public int skew;
        public int byteOffset;
        public double gain;          // ADC units per physical unit
        public int baseline;         // ADC value of physical zero
        public byte units;           // first character of the units text, or 0
        public int adcResolution;
        public int adcZero;
        public int initialValue;
        public int checksum;
        public int blockSize;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string description;
    }

    // A record header (12008 bytes). The library owns it: a host holds the
    // pointer that TAVOReadHeader returns, reads it with
    // Marshal.PtrToStructure and gives it back with TAVOFreeHeader.
    [StructLayout(LayoutKind.Sequential, Pack = 4, CharSet = CharSet.Ansi)]
    public struct RecordHeader
    {
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 256)] public string recordName;
        public int reserved0;
        public int signalCount;
        public int frequency;        // frames per second
        public int reserved1;
        public int reserved2;
        public int sampleCount;      // length in frames
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string baseTime;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 16)] public string baseDate;
        public long signalFile;      // the library's open signal file, 0 when none
        public ushort pendingSample;
        public byte hasPendingSample;
        public long annotationFile;  // the library's open annotation file, 0 when none
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 12)] public byte[] reserved3;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 36)] public SignalSpec[] signals;
    }

    // One decoded annotation (44 bytes).
    [StructLayout(LayoutKind.Sequential, Pack = 4, CharSet = CharSet.Ansi)]
    public struct AnnotationRecord
    {
        public int time;             // frame number
        public byte code;
        public short subtype;
        public short channel;
        public short number;
        [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)] public string aux;
    }

    // How one signal's amplitude was measured (24 bytes).
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct SignalMeasure
    {
        public double amplitude;     // raw ADC units
        public int method;           // 1 beats, 2 RMS windows
        public int slots;            // 300
        public int measured;         // slots that hold a measurement
        public int passedOver;       // beats whose window lies outside the record
    }

    // One measurement of a record (880 bytes), filled in by the library.
    [StructLayout(LayoutKind.Sequential, Pack = 4)]
    public struct AmplitudeReport
    {
        public int signalCount;
        public int method;
        public int annotations;
        public int otherCodes;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 36)] public SignalMeasure[] signals;
    }

    public static class Native
    {
        const string Library = "tavo";
        const CallingConvention Cdecl = CallingConvention.Cdecl;

        // Fails unless the records have the sizes and offsets of tavo.h and
        // the library exports every function declared here; a host calls it
        // once, before it calls the library, so that a mismatch shows at
        // start-up and not at some later first call.
        public static void CheckBoundary()
        {
            Marshal.PrelinkAll(typeof(Native));
            Expect(Marshal.SizeOf(typeof(RecordHeader)), 12008, "RecordHeader size");
            Expect(Marshal.SizeOf(typeof(SignalSpec)), 324, "SignalSpec size");
            Expect(Marshal.SizeOf(typeof(AnnotationRecord)), 44, "AnnotationRecord size");
            Expect(Marshal.SizeOf(typeof(SignalMeasure)), 24, "TAVOSignalMeasure size");
            Expect(Marshal.SizeOf(typeof(AmplitudeReport)), 880, "TAVOAmplitudeReport size");
            Expect(Marshal.OffsetOf(typeof(SignalSpec), "adcResolution").ToInt32(), 288, "SignalSpec.adcResolution");
            Expect(Marshal.OffsetOf(typeof(RecordHeader), "annotationFile").ToInt32(), 324, "RecordHeader.annotationFile");
            Expect(Marshal.OffsetOf(typeof(RecordHeader), "signals").ToInt32(), 344, "RecordHeader.signals");
            Expect(Marshal.OffsetOf(typeof(AnnotationRecord), "aux").ToInt32(), 12, "AnnotationRecord.aux");
        }

        static void Expect(int actual, int expected, string what)
        {
            if (actual != expected)
                throw new InvalidOperationException(what + " is " + actual + ", tavo.h has " + expected);
        }

        // Version and failure reasons: texts that the library owns, in UTF-8
        [DllImport(Library, CallingConvention = Cdecl, EntryPoint = "TAVOVersion")] static extern IntPtr VersionText();
        [DllImport(Library, CallingConvention = Cdecl, EntryPoint = "TAVOLastError")] static extern IntPtr LastErrorText();

        // The loaded library's version, "1.1.0".
        public static string TAVOVersion() { return Utf8(VersionText()); }

        // Why this thread's last call failed; empty after a call that succeeded.
        public static string TAVOLastError() { return Utf8(LastErrorText()); }

        static string Utf8(IntPtr text)
        {
            var bytes = new List<byte>();
            for (int i = 0; ; ++i)
            {
                byte b = Marshal.ReadByte(text, i);
                if (b == 0) break;
                bytes.Add(b);
            }
            return Encoding.UTF8.GetString(bytes.ToArray());
        }

        // Paths as UTF-16 (CharSet.Unicode), which reach any file: a .NET
        // string holds any path, the ANSI code page of the narrow exports
        // does not.
        const CharSet Wide = CharSet.Unicode;
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern IntPtr TAVOReadHeaderW(string path);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern byte TAVOLoadSignalW(string directory, IntPtr header);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern byte TAVOLoadAnnotationW(string path, IntPtr header);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)]
        public static extern IntPtr TAVOSignalAmplitudeExW(string path, out int count);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)]
        public static extern byte TAVONoiseTestW(string cleanPath, string noisePath, string outputPath, int snr);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern void TAVONoiseTestExSetSignalW(string cleanPath);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern void TAVONoiseTestExAddNoiseW(string noisePath, double snr);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern byte TAVONoiseTestExOutputW(string outputPath);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern byte TAVOConvertAHAW(string inputPath, string outputDirectory);
        [DllImport(Library, CallingConvention = Cdecl, CharSet = Wide)] public static extern byte TAVOConvertEDFW(string inputPath, string outputDirectory);

        // Header files
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr TAVOReadHeader(string path);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVOFreeHeader(IntPtr header);

        // Signal files
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVOLoadSignal(string directory, IntPtr header);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern int TAVONextSample(IntPtr header, [Out] double[] values, int frames);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVOSeek(IntPtr header, int seconds);

        // Annotation files (one process-wide annotation stream)
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVOLoadAnnotation(string path, IntPtr header);
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern byte TAVONextAnnotation(IntPtr header, out AnnotationRecord record);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVOAnnotationSeekBegin(IntPtr header);

        // Amplitudes: arrays of doubles that only TAVOMemFree releases
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr TAVOSignalAmplitude(IntPtr header, out int count);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern IntPtr TAVOSignalAmplitudeEx(string path, out int count);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVOMemFree(IntPtr memory);
        // The same measurement with how it was made (1.1)
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern byte TAVOMeasureAmplitudes(IntPtr header, out AmplitudeReport report);

        // Noise stress test (one process-wide configuration)
        [DllImport(Library, CallingConvention = Cdecl)]
        public static extern byte TAVONoiseTest(string cleanPath, string noisePath, string outputPath, int snr);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVONoiseTestExSetSignal(string cleanPath);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVONoiseTestExAddNoise(string noisePath, double snr);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern void TAVONoiseTestExResetNoise();
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVONoiseTestExOutput(string outputPath);

        // Conversion
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVOConvertAHA(string inputPath, string outputDirectory);
        [DllImport(Library, CallingConvention = Cdecl)] public static extern byte TAVOConvertEDF(string inputPath, string outputDirectory);
    }
}
