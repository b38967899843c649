// Reads a record through the tavo library, as examples/c/read_record.c
// does, and prints the same text: its header, five frames from the 300th
// second (or the start, when the record is shorter), a count of its
// annotations by code, and the amplitude of every signal. Its paths go to
// the library as UTF-16 (the W exports), so that any path can be read, and
// each failure is told with the library's reason.
//
//   mono ReadRecord.exe RECORD     RECORD is the header file, with or without .hea
using System;
using System.Globalization;
using System.Numerics;
using System.Runtime.InteropServices;
using Tavo;

static class ReadRecord
{
    const int Frames = 5;
    const int SeekSeconds = 300;

    static int Main(string[] args)
    {
        if (args.Length != 1)
        {
            Console.Error.WriteLine("usage: ReadRecord RECORD");
            return 2;
        }
        string record = args[0];
        string basePath = record.EndsWith(".hea", StringComparison.Ordinal) ? record.Substring(0, record.Length - 4) : record;
        if (basePath.Length == 0)
        {
            Console.Error.WriteLine("ReadRecord: not a record path: " + record);
            return 2;
        }
        try
        {
            Native.CheckBoundary();
            return Read(basePath);
        }
        catch (DllNotFoundException)
        {
            Console.Error.WriteLine("ReadRecord: cannot load the tavo library (libtavo.so, tavo.dll): is it on the loader's path?");
            return 1;
        }
        catch (Exception e) when (e is EntryPointNotFoundException || e is InvalidOperationException)
        {
            Console.Error.WriteLine("ReadRecord: the tavo library does not match these declarations: " + e.Message);
            return 1;
        }
    }

    static int Read(string basePath)
    {
        string path = basePath + ".hea";
        IntPtr header = Native.TAVOReadHeaderW(path);
        if (header == IntPtr.Zero)
        {
            Console.Error.WriteLine("ReadRecord: cannot read the header file " + path + Reason());
            return 1;
        }
        try
        {
            RecordHeader h = Marshal.PtrToStructure<RecordHeader>(header);
            // The library loaded may be newer than these declarations.
            Console.Write("library: tavo " + Native.TAVOVersion() + "\n");
            PrintSignals(h);
            if (h.signalCount <= 0 || h.frequency <= 0)
            {
                Console.Error.WriteLine("ReadRecord: " + path + " has no signals to read");
                return 1;
            }
            if (!PrintFrames(header, h, DirectoryOf(basePath))) return 1;
            PrintAnnotations(header, basePath);
            return PrintAmplitudes(header) ? 0 : 1;
        }
        finally
        {
            Native.TAVOFreeHeader(header); // closes the signal and annotation files
        }
    }

    // The library's reason for the call that just failed, as ": REASON", or
    // nothing when it gave none.
    static string Reason()
    {
        string reason = Native.TAVOLastError();
        return reason.Length != 0 ? ": " + reason : "";
    }

    // "dir/name" gives "dir", "/name" gives "/", "name" gives ".".
    static string DirectoryOf(string basePath)
    {
        int separator = basePath.LastIndexOfAny(new[] { '/', '\\' });
        if (separator < 0) return ".";
        return separator == 0 ? basePath.Substring(0, 1) : basePath.Substring(0, separator);
    }

    static void PrintSignals(RecordHeader h)
    {
        Console.Write(string.Format(CultureInfo.InvariantCulture, "record {0}: {1} signals at {2} Hz, {3} frames\n",
                                    h.recordName, h.signalCount, h.frequency, h.sampleCount));
        for (int i = 0; i < h.signalCount; ++i)
        {
            SignalSpec s = h.signals[i];
            Console.Write(string.Format(CultureInfo.InvariantCulture, "signal {0} \"{1}\": format {2}, gain {3}, baseline {4}\n",
                                        i, s.description, s.format, Fixed(s.gain, 6), s.baseline));
        }
    }

    static bool PrintFrames(IntPtr header, RecordHeader h, string directory)
    {
        if (Native.TAVOLoadSignalW(directory, header) == 0)
        {
            Console.Error.WriteLine("ReadRecord: cannot open the signal file " + h.signals[0].fileName + " in " + directory + Reason());
            return false;
        }
        int seconds = h.sampleCount / h.frequency > SeekSeconds ? SeekSeconds : 0;
        if (Native.TAVOSeek(header, seconds) == 0)
        {
            Console.Error.WriteLine("ReadRecord: cannot position the signal file at " + seconds + " s");
            return false;
        }
        var values = new double[Frames * h.signalCount];
        int frames = Native.TAVONextSample(header, values, Frames);
        Console.Write("frames from " + Integer(seconds) + " s (physical units):\n");
        for (int k = 0; k < frames; ++k)
        {
            Console.Write("  " + Integer(seconds * h.frequency + k) + ":");
            for (int i = 0; i < h.signalCount; ++i) Console.Write(" " + Fixed(values[k * h.signalCount + i], 6));
            Console.Write("\n");
        }
        return true;
    }

    // Counts by code; the annotation stream is the process's one.
    static void PrintAnnotations(IntPtr header, string basePath)
    {
        if (Native.TAVOLoadAnnotationW(basePath + ".atr", header) == 0)
        {
            Console.Write("annotations: none\n");
            return;
        }
        var counts = new long[256];
        long total = 0;
        AnnotationRecord annotation;
        while (Native.TAVONextAnnotation(header, out annotation) != 0)
        {
            ++counts[annotation.code];
            ++total;
        }
        Console.Write("annotations: " + Integer(total) + "\n");
        for (int code = 0; code < counts.Length; ++code)
        {
            if (counts[code] != 0) Console.Write("  code " + Integer(code) + ": " + Integer(counts[code]) + "\n");
        }
    }

    // Without annotations the measurement reads its windows from where the
    // signal file stands: rewind it first, so that they start at frame 0.
    static bool PrintAmplitudes(IntPtr header)
    {
        AmplitudeReport report = new AmplitudeReport();
        if (Native.TAVOSeek(header, 0) == 0 || Native.TAVOMeasureAmplitudes(header, out report) == 0)
        {
            Console.Error.WriteLine("ReadRecord: the amplitudes cannot be measured" + Reason());
            return false;
        }
        Console.Write("amplitudes (ADC units):");
        for (int i = 0; i < report.signalCount; ++i) Console.Write(" " + Fixed(report.signals[i].amplitude, 6));
        Console.Write("\nmeasured (" + (report.method == 1 ? "beats" : "RMS windows") + ", of "
                      + Integer(report.signals[0].slots) + "):");
        for (int i = 0; i < report.signalCount; ++i) Console.Write(" " + Integer(report.signals[i].measured));
        Console.Write("\n");
        return true;
    }

    static string Integer(long value)
    {
        return value.ToString(CultureInfo.InvariantCulture);
    }

    // A double with the given number of decimals, as C's printf("%.*f")
    // prints it: the exact binary value, rounded half to even. (Mono's own
    // formatting rounds a 15-digit approximation and differs in the last
    // digit now and then.)
    static string Fixed(double value, int decimals)
    {
        if (double.IsNaN(value)) return "nan";
        if (double.IsInfinity(value)) return value < 0 ? "-inf" : "inf";
        long bits = BitConverter.DoubleToInt64Bits(value);
        int exponent = (int)((bits >> 52) & 0x7FF);
        long mantissa = bits & 0xFFFFFFFFFFFFFL;
        if (exponent == 0) exponent = 1; else mantissa |= 1L << 52;
        exponent -= 1075; // |value| = mantissa x 2^exponent
        BigInteger units = mantissa * BigInteger.Pow(10, decimals);
        if (exponent >= 0)
        {
            units <<= exponent;
        }
        else
        {
            BigInteger divisor = BigInteger.One << -exponent;
            BigInteger rest;
            units = BigInteger.DivRem(units, divisor, out rest);
            int half = (rest * 2).CompareTo(divisor);
            if (half > 0 || (half == 0 && !units.IsEven)) units += 1;
        }
        string digits = units.ToString(CultureInfo.InvariantCulture).PadLeft(decimals + 1, '0');
        int point = digits.Length - decimals;
        string text = decimals == 0 ? digits : digits.Substring(0, point) + "." + digits.Substring(point);
        return (bits < 0 ? "-" : "") + text;
    }
}
